#include "game/objects/note_tracks.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/anim/anm_anim.h"
#include "engine/maplib/map_arena.h"
#include "game/objects/object.h"

namespace {

// Every parsed form made ("parsed note track"), freed with the level's animations.
std::vector<ParsedNote*>& ParsedForms() {
    static std::vector<ParsedNote*> forms;
    return forms;
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

ParsedNote* ParseNote(uint32_t* slot, char* text, const char* nodeName) {
    if (slot == nullptr) return nullptr;
    if (*slot != 0) return static_cast<ParsedNote*>(MAP_Arena::FromOffset(*slot));
    if (text == nullptr) return nullptr;
    int32_t count = 0;
    for (const char* p = text; *p != '\0';) {
        while (IsSpace(*p)) ++p;
        if (*p == '\0') break;
        ++count;
        while (*p != '\0' && !IsSpace(*p)) ++p;
    }
    const size_t bytes = offsetof(ParsedNote, tokens) + sizeof(char*) * size_t(count > 0 ? count : 1);
    auto* note = static_cast<ParsedNote*>(MAP_Arena::Alloc(bytes));
    if (note == nullptr) {
        KIV_DebugPrint("ParseNote: no memory for a parsed note track\n");
        return nullptr;
    }
    note->nodeName = nodeName;
    note->tokenCount = count;
    int32_t n = 0;
    for (char* p = text; *p != '\0' && n < count;) {
        while (IsSpace(*p)) ++p;
        if (*p == '\0') break;
        note->tokens[n++] = p;
        while (*p != '\0' && !IsSpace(*p)) ++p;
        if (*p != '\0') *p++ = '\0';
    }
    *slot = MAP_Arena::OffsetOf(note);
    ParsedForms().push_back(note);
    return note;
}

void FreeParsedNotes() {
    for (ParsedNote* note : ParsedForms()) MAP_Arena::Free(note);
    ParsedForms().clear();
}

uint32_t CountParsedNotes() {
    return uint32_t(ParsedForms().size());
}

const char* GetNoteArgString(const ParsedNote* note, int32_t* index) {
    const int32_t i = (*index)++;
    if (note == nullptr || i < 0 || i >= note->tokenCount) return "";
    return note->tokens[i];
}

int32_t GetNoteArgInt(const ParsedNote* note, int32_t* index) {
    int value = 0;
    if (std::sscanf(GetNoteArgString(note, index), "%d", &value) != 1) return 0;
    return int32_t(value);
}

float GetNoteArgFloat(const ParsedNote* note, int32_t* index) {
    float value = 0.0f;
    if (std::sscanf(GetNoteArgString(note, index), "%f", &value) != 1) return 0.0f;
    return value;
}

// The command language comes with the note-track commands. Until then every
// note is a command nobody handles, which the dispatcher hands to the object:
// its first word as the keyword, the note itself, token index 0.
void NoteTrackDispatch(const ANM_Anim* anim, const ANM_NotesKey* key, void* object) {
    if (key == nullptr || object == nullptr) return;
    auto* owner = static_cast<Object*>(object);
    for (uint32_t i = 0; i < key->count; ++i) {
        const char* text = key->notes[i].text.Get();
        if (text == nullptr) continue;
        while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
        char keyword[64];
        size_t length = 0;
        while (text[length] != '\0' && !std::isspace(static_cast<unsigned char>(text[length])) &&
               length + 1 < sizeof(keyword)) {
            keyword[length] = text[length];
            ++length;
        }
        keyword[length] = '\0';
        if (length != 0) owner->OnAnimEvent(anim, keyword, &key->notes[i], 0);
    }
}
