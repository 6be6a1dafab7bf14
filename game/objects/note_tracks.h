// Note tracks: the commands that animations carry at given times.
//
// A notes key of an animation (anim files) holds, after its time, a word and
// its entry count n, n entries of three 32-bit words: the parsed form (0 in
// the file), the node (bone) the note belongs to and the note's text. The
// first time a note fires its text is split at white space into tokens, each
// terminated in place in the animation's text, and the parsed form is made
// and kept in the entry's first word (it lives in the image arena like the
// animation itself); it stays until the level's animations go
// (FreeParsedNotes).
//
//   NoteTrackDispatch  runs the commands of every note of a key, in order
//   ParseNote          the parsed form of a note entry, made on first use
//   GetNoteArg...      the next token as text, integer or float; each reader
//                      advances the token index by one and never reads past
//                      the last token (an empty text, 0 or 0.0 instead)
//   ICData             an interaction animation an AI character plays, whose
//                      notes fire as its time passes them
//
// Commands (keywords in any case; each reads its own arguments, so one note
// may hold several in a row): fx_material, fxlocked_material,
// fxlockedbone_material, fxlocked, fxlockedbone, fx (effects at or on bones;
// the _material ones only while the object touches something), trigger,
// kill_tag, kill, deactivate_tag, deactivate, create_lock, create_object,
// create_object_ic, create_rocket_captain_ic (objects made and locked on or
// placed at bones; no more captains while list 46 holds 12 unless the level is
// played from a turret), set_camera, visible, invisible, slow_time,
// camera_path_absolute, camera_path_relative. Any other word goes to
// Object::OnAnimEvent with the parsed note and the token index after it,
// which the object advances past the arguments it reads.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"

struct ANM_Anim;
struct ANM_NotesKey;
class Object;

// The callback object animation hands to ANM_TriggerNotes for every notes
// key a step passes (the object is the user value).
void NoteTrackDispatch(const ANM_Anim* anim, const ANM_NotesKey* key, void* object);

// The tick of a play time: the animation's start + time x its two time-scale
// factors, the sum truncated toward zero (held inside 32 bits).
int32_t NoteTick(const ANM_Anim* anim, float time);

// The captains that note commands keep alive at once (list 46), unless the
// level is played from a turret.
constexpr uint32_t NOTE_CAPTAIN_CAP = 12;

// The parsed form of one note.
struct ParsedNote {
    const char* nodeName;  // the name of the note's node, or null
    int32_t tokenCount;
    char* tokens[1];  // really tokenCount of them
};

// The parsed form kept in the 32-bit slot, made from the text (tokens are
// terminated in place) when the slot is still 0. Null when there is no text
// or no memory for the form.
ParsedNote* ParseNote(uint32_t* slot, char* text, const char* nodeName);
// Frees every parsed form made so far (with the level's animations); the
// slots that held them must not be read again.
void FreeParsedNotes();
// Parsed forms alive.
uint32_t CountParsedNotes();

// The next token; "" past the last one.
const char* GetNoteArgString(const ParsedNote* note, int32_t* index);
// The next token scanned with "%d" / "%f"; 0 when there is none or it does not scan.
int32_t GetNoteArgInt(const ParsedNote* note, int32_t* index);
float GetNoteArgFloat(const ParsedNote* note, int32_t* index);

// An interaction animation of an object: its time runs from 0 to the
// animation's length, and the notes it passes fire on the owner.
struct ICData {
    uint32_t m_icFlags;
    const ANM_Anim* m_pAnim;
    float m_time;
    float m_timeLast;
    KIV_Matrix m_startTransform;
    KIV_Matrix m_instanceTransform;
    Object* m_pTarget;
    Object* m_pLockedObject;
    char m_animName[32];
    uint8_t m_looping;
    uint8_t m_loopSnap;

    // Clears the flags, the animation, the times, the objects, the name and the loop settings.
    void Init();
    // Fires the notes from the last time to the time (the AI advances m_time
    // each frame). At the end a looping animation starts over (and snaps its
    // owner back to the start transform when asked); true when one that does
    // not loop has ended.
    static bool Update(ICData* data, Object* owner);
    // The animation's root node (the node named as the animation, else the
    // first top node of its default tree) at the IC time, composed down from
    // its top in the animation's space. False without an animation or a
    // root node; out is then the identity.
    bool GetRootMatrix(float time, KIV_Matrix* out) const;

    // The animation is saved as its index among the level's animations.
    static const SaveTableEntry CLASS(ICData)[];
};
