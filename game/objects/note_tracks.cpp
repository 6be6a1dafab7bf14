#include "game/objects/note_tracks.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "engine/anim/anm_anim.h"
#include "game/objects/object.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

namespace {

// Copies the word at text into word (64 bytes) and answers the text after it.
const char* ReadWord(const char* text, char* word) {
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
    size_t length = 0;
    while (text[length] != '\0' && !std::isspace(static_cast<unsigned char>(text[length])) &&
           length + 1 < 64) {
        word[length] = text[length];
        ++length;
    }
    word[length] = '\0';
    return text + length;
}

// The camera's commands: "set_camera" (the camera follows this object from
// the note's node) and the two camera paths with the path animation's name.
// Answers false for any other keyword.
bool RunCameraCommand(Object* owner, const char* keyword, const char* rest, const ANM_Note& note) {
    CameraSystem* camera = g_game != nullptr ? g_game->m_camera : nullptr;
    int style = 0;
    if (strcasecmp(keyword, "set_camera") == 0) {
        if (camera != nullptr) camera->SetTarget(ANM_GetNodeName(note.node.Get()), owner, nullptr);
        return true;
    }
    if (strcasecmp(keyword, "camera_path_absolute") == 0)
        style = CAMERA_PATH_RIDE;
    else if (strcasecmp(keyword, "camera_path_relative") == 0)
        style = CAMERA_PATH_RELATIVE;
    else
        return false;
    char path[64];
    ReadWord(rest, path);
    if (camera != nullptr) camera->PlayCameraPath(path, style, 0);
    return true;
}

}  // namespace

// The rest of the command language comes with the note-track commands. Until
// then the camera's commands run here and every other note is handed to the
// object: its first word as the keyword, the note itself, token index 0.
void NoteTrackDispatch(const ANM_Anim* anim, const ANM_NotesKey* key, void* object) {
    if (key == nullptr || object == nullptr) return;
    auto* owner = static_cast<Object*>(object);
    for (uint32_t i = 0; i < key->count; ++i) {
        const char* text = key->notes[i].text.Get();
        if (text == nullptr) continue;
        char keyword[64];
        const char* rest = ReadWord(text, keyword);
        if (keyword[0] == '\0' || RunCameraCommand(owner, keyword, rest, key->notes[i])) continue;
        owner->OnAnimEvent(anim, keyword, &key->notes[i], 0);
    }
}
