#include "game/world/debug_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/world/game.h"
#include "game/objects/object_system.h"

namespace {

int g_fd = -1;
bool g_ownsFd = false;
bool g_initialised = false;
long g_quitAfter = 0;
long g_frames = 0;
bool g_quitReported = false;
uint32_t g_lastEndState = 0xFFFFFFFFu;
char g_lastMenu[64] = "-";
uint32_t g_lastSoundsStarted = 0;

void WriteLine(const char* text) {
    if (g_fd < 0) return;
    char line[512];
    int n = std::snprintf(line, sizeof(line), "%s\n", text);
    if (n <= 0) return;
    size_t length = size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1;
    if (length > 0 && line[length - 1] != '\n') line[length - 1] = '\n';
    size_t done = 0;
    while (done < length) {
        ssize_t w = ::write(g_fd, line + done, length - done);
        if (w <= 0) return;
        done += size_t(w);
    }
}

// Counts one frame; true (once reported) when the limit is reached.
bool CountFrame() {
    ++g_frames;
    if (g_quitAfter <= 0 || g_frames < g_quitAfter) return false;
    if (!g_quitReported) {
        char line[64];
        std::snprintf(line, sizeof(line), "frames %ld", g_frames);
        WriteLine(line);
        WriteLine("quit");
        g_quitReported = true;
    }
    return true;
}

}  // namespace

void DebugChannel_Init() {
    if (g_initialised) return;
    g_initialised = true;
    const char* target = std::getenv("GAME_DEBUG_CHANNEL");
    if (target != nullptr && target[0] != 0) {
        if (std::strcmp(target, "stderr") == 0) {
            g_fd = 2;
        } else if (std::strcmp(target, "stdout") == 0) {
            g_fd = 1;
        } else if (std::strncmp(target, "fd:", 3) == 0) {
            char* end = nullptr;
            long fd = std::strtol(target + 3, &end, 10);
            if (end != target + 3 && *end == 0 && fd >= 0 && fd < 65536) g_fd = int(fd);
        } else {
            g_fd = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            g_ownsFd = g_fd >= 0;
        }
    }
    const char* frames = std::getenv("GAME_QUIT_AFTER_FRAMES");
    if (frames != nullptr && frames[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(frames, &end, 10);
        if (end != frames && *end == 0 && n > 0) g_quitAfter = n;
    }
}

void DebugChannel_Open(int fd, long quitAfterFrames) {
    DebugChannel_Close();
    g_initialised = true;
    g_fd = fd;
    g_quitAfter = quitAfterFrames > 0 ? quitAfterFrames : 0;
}

void DebugChannel_Close() {
    if (g_ownsFd && g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_ownsFd = false;
    g_quitAfter = 0;
    g_frames = 0;
    g_quitReported = false;
    g_lastEndState = 0xFFFFFFFFu;
    std::strcpy(g_lastMenu, "-");
    g_lastSoundsStarted = 0;
}

bool DebugChannel_IsActive() {
    return g_fd >= 0 || g_quitAfter > 0;
}

void DebugChannel_Note(const char* text) {
    if (text != nullptr) WriteLine(text);
}

void DebugChannel_Level(const char* levelName) {
    if (g_fd < 0) return;
    char line[300];
    std::snprintf(line, sizeof(line), "level %s",
                  levelName != nullptr && levelName[0] != 0 ? levelName : "-");
    WriteLine(line);
    // The live objects the level started with (the all-objects list after the mission start).
    const Game* game = g_game;
    KIV_List* all =
        game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    std::snprintf(line, sizeof(line), "objects %u", all != nullptr ? all->GetCount() : 0u);
    WriteLine(line);
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    std::snprintf(line, sizeof(line), "sound_definitions %u", audio != nullptr ? audio->GetDefinitionCount() : 0u);
    WriteLine(line);
}

bool DebugChannel_Frame(const char* levelName, uint32_t endState, const char* topMenu) {
    (void)levelName;
    if (!DebugChannel_IsActive()) return false;
    if (endState != g_lastEndState) {
        g_lastEndState = endState;
        char line[64];
        std::snprintf(line, sizeof(line), "end_state %u", endState);
        WriteLine(line);
    }
    if (KIV_Audio::GetStartCount() != g_lastSoundsStarted) {
        g_lastSoundsStarted = KIV_Audio::GetStartCount();
        char line[64];
        std::snprintf(line, sizeof(line), "sounds_started %u", g_lastSoundsStarted);
        WriteLine(line);
    }
    const char* menu = topMenu != nullptr && topMenu[0] != 0 ? topMenu : "-";
    if (std::strncmp(menu, g_lastMenu, sizeof(g_lastMenu) - 1) != 0) {
        std::snprintf(g_lastMenu, sizeof(g_lastMenu), "%s", menu);
        char line[96];
        std::snprintf(line, sizeof(line), "menu %s", g_lastMenu);
        WriteLine(line);
    }
    return CountFrame();
}

bool DebugChannel_FatalFrame() {
    if (!DebugChannel_IsActive()) return false;
    return CountFrame();
}

long DebugChannel_FrameCount() {
    return g_frames;
}
