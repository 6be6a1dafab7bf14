#include "game/objects/note_tracks.h"

#include <cctype>
#include <cstring>

#include "engine/anim/anm_anim.h"
#include "game/objects/object.h"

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
