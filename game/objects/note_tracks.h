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
//   ParseNote          the parsed form of a note entry, made on first use
//   GetNoteArg...      the next token as text, integer or float; each reader
//                      advances the token index by one and never reads past
//                      the last token (an empty text, 0 or 0.0 instead)
#pragma once
#include <cstdint>

struct ANM_Anim;
struct ANM_NotesKey;

// The callback object animation hands to ANM_TriggerNotes for every notes
// key a step passes (the object is the user value).
void NoteTrackDispatch(const ANM_Anim* anim, const ANM_NotesKey* key, void* object);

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
