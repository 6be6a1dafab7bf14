// Note tracks: the commands that animations carry in their notes keys.
//
//   NoteTrackDispatch (animation, notes key, object): the callback object
//   animation hands to ANM_TriggerNotes for every key a step passes.
#pragma once

struct ANM_Anim;
struct ANM_NotesKey;

void NoteTrackDispatch(const ANM_Anim* anim, const ANM_NotesKey* key, void* object);
