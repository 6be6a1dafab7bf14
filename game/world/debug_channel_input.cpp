// The debug channel's input script (GAME_INPUT_SCRIPT): its lines read into
// key, mouse, pointer and screenshot events in frame order, and the events of
// each coming frame applied to the scripted devices that replace the
// keyboard and the mouse.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/player/control_system.h"
#include "game/world/debug_channel.h"
#include "game/world/debug_channel_internal.h"
#include "platform/dinput/dinput.h"

using namespace debug_channel_detail;

namespace {

// The input script: its key events in frame order, the next one to apply,
// and the device state it installs in place of the keyboard and mouse.
struct InputEvent {
    long frame;   // after the anchor's frame when it has one
    int32_t key;  // 0: the pointer moves to `at`; kMouseMotion: the mouse moves by dx, dy at every read from
                  // then on
    bool down;
    int anchor = -1;  // index into g_anchors, -1: counted from the start
    float at[2] = {};
    int32_t dx = 0, dy = 0;
};
constexpr int32_t kMouseMotion = 0x20000;
// "after <line>" in the input script: the frames of the lines that follow
// count from the frame in which the channel wrote that line (the anchors
// are met in their order: each one only after the one before it).
struct InputAnchor {
    char text[128];
    long frame;  // -1 until met
};
std::vector<InputAnchor> g_anchors;
size_t g_nextAnchor = 0;
constexpr long kInputScriptLimit = 1 << 20;
constexpr int32_t kMouseButtonFirst = 0x10004, kMouseButtonLast = 0x1000B;
std::vector<InputEvent> g_inputEvents;
size_t g_nextInput = 0;
bool g_scriptInstalled = false;
DI_Script g_inputScript;

// A key of the script that names no key (kept for the report).
char g_unknownKey[48];

void ReportScriptError(const char* path, long line) {
    char text[96];
    std::snprintf(text, sizeof(text), "input_script_error line %ld", line);
    WriteLine(text);
    if (g_unknownKey[0] != 0)
        std::fprintf(stderr, "Input script %s: line %ld names no key: \"%s\"\n", path, line, g_unknownKey);
    else
        std::fprintf(stderr, "Input script %s: line %ld is not \"<frame> down|up <key>\"\n", path, line);
}

// The name without the prefixes the key bindings' names carry ("KIV_INPUT_", then "VK_").
const char* WithoutKeyPrefix(const char* name) {
    if (strncasecmp(name, "KIV_INPUT_", 10) == 0) name += 10;
    if (strncasecmp(name, "VK_", 3) == 0) name += 3;
    return name;
}

// Whether two key names are the same, ignoring case and underscores ("Mouse1" is "MOUSE_1").
bool SameKeyName(const char* a, const char* b) {
    for (;;) {
        while (*a == '_') ++a;
        while (*b == '_') ++b;
        if (*a == 0 || *b == 0) return *a == *b;
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
        ++a;
        ++b;
    }
}

bool IsScriptKey(long key) {
    return (key >= 1 && key <= 255) || (key >= kMouseButtonFirst && key <= kMouseButtonLast);
}

}  // namespace

int32_t DebugChannel_ScriptKey(const char* key) {
    if (key == nullptr || key[0] == 0) return 0;
    char* end = nullptr;
    const long code = std::strtol(key, &end, 0);
    if (end != key && *end == 0) return IsScriptKey(code) ? int32_t(code) : 0;
    // A name: the key bindings' name of a code, with or without its prefixes.
    struct Named {
        int32_t code;
        const char* name;  // without its prefixes
    };
    static const std::vector<Named> names = [] {
        std::vector<Named> all;
        for (int32_t code = 1; code <= kMouseButtonLast; code = code == 255 ? kMouseButtonFirst : code + 1) {
            const char* name = ControlSystem::GetKeyName(code);
            if (name != nullptr && std::strstr(name, "UNKNOWN") == nullptr)
                all.push_back({code, WithoutKeyPrefix(name)});
        }
        return all;
    }();
    const char* wanted = WithoutKeyPrefix(key);
    for (const Named& n : names)
        if (wanted[0] != 0 && SameKeyName(n.name, wanted)) return n.code;
    return 0;
}

bool DebugChannel_AnchorMatches(const char* anchor, const char* line) {
    if (anchor == nullptr || line == nullptr) return false;
    const size_t length = std::strlen(anchor);
    if (length > 0 && anchor[length - 1] == '*') return std::strncmp(anchor, line, length - 1) == 0;
    return std::strcmp(anchor, line) == 0;
}

namespace {

// The frame that starts a line (1 or more), and where the rest of the line
// starts after it; null when the line starts with no frame.
const char* AfterFrame(const char* text, long* frame) {
    char* end = nullptr;
    *frame = std::strtol(text, &end, 10);
    if (end == text || *frame < 1) return nullptr;
    const char* p = end;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// One line "<frame> down|up <key>"; false when it is not one (a key that
// has the place of one but names none is kept in g_unknownKey).
bool ParseInputLine(const char* text, InputEvent* event) {
    long frame = 0;
    const char* p = AfterFrame(text, &frame);
    if (p == nullptr) return false;
    // "<frame> mouse <dx> <dy>": the mouse moves so much at every read from then on.
    if (std::strncmp(p, "mouse", 5) == 0 && (p[5] == ' ' || p[5] == '\t')) {
        int dx = 0, dy = 0, used = 0;
        if (std::sscanf(p + 5, " %d %d%n", &dx, &dy, &used) != 2) return false;
        for (p += 5 + used; *p == ' ' || *p == '\t' || *p == '\r'; ++p) {
        }
        if (*p != 0 || dx < -10000 || dx > 10000 || dy < -10000 || dy > 10000) return false;
        *event = InputEvent{frame, kMouseMotion, false, -1, {}, dx, dy};
        return true;
    }
    bool down;
    if (std::strncmp(p, "down", 4) == 0) {
        down = true;
        p += 4;
    } else if (std::strncmp(p, "up", 2) == 0) {
        down = false;
        p += 2;
    } else {
        return false;
    }
    if (*p != ' ' && *p != '\t') return false;
    while (*p == ' ' || *p == '\t') ++p;
    char word[48];
    size_t length = 0;
    const char* const start = p;
    for (; *p != 0 && *p != ' ' && *p != '\t' && *p != '\r'; ++p)
        if (length + 1 < sizeof(word)) word[length++] = *p;
    word[length] = 0;
    const bool whole = size_t(p - start) == length;
    for (; *p == ' ' || *p == '\t' || *p == '\r'; ++p) {
    }
    if (*p != 0 || length == 0) return false;
    const int32_t key = whole ? DebugChannel_ScriptKey(word) : 0;
    if (key == 0) {
        std::snprintf(g_unknownKey, sizeof(g_unknownKey), "%s", word);
        return false;
    }
    *event = InputEvent{frame, key, down};
    return true;
}

// One line "<frame> pointer <x> <y>": the system cursor moves over the
// window to x from the left and y from the bottom, fractions of its client
// area (outside 0..1 it leaves the window); false when it is not one.
bool ParsePointerLine(const char* text, InputEvent* event) {
    long frame = 0;
    const char* p = AfterFrame(text, &frame);
    if (p == nullptr) return false;
    if (std::strncmp(p, "pointer ", 8) != 0) return false;
    p += 8;
    char* end = nullptr;
    const float x = std::strtof(p, &end);
    if (end == p) return false;
    p = end;
    const float y = std::strtof(p, &end);
    if (end == p || !std::isfinite(x) || !std::isfinite(y)) return false;
    for (p = end; *p == ' ' || *p == '\t' || *p == '\r'; ++p) {
    }
    if (*p != 0) return false;
    *event = InputEvent{frame, 0, false, -1, {x, y}};
    return true;
}

// One line "<frame> screenshot <file>": a screenshot after that frame (its
// request waits until the line's frame is known); false when it is not one.
bool ParseScreenshotLine(const char* text, InputEvent* event) {
    long frame = 0;
    const char* p = AfterFrame(text, &frame);
    if (p == nullptr) return false;
    if (std::strncmp(p, "screenshot ", 11) != 0) return false;
    p += 11;
    while (*p == ' ' || *p == '\t') ++p;
    char path[512];
    std::snprintf(path, sizeof(path), "%s", p);
    if (char* cr = std::strchr(path, '\r')) *cr = 0;
    if (path[0] == 0) return false;
    *event = InputEvent{frame, -1 - AddScriptedScreenshot(path), false};
    return true;
}

}  // namespace

namespace debug_channel_detail {

void NoteAnchor(const char* text, long frame) {
    if (g_nextAnchor >= g_anchors.size() || !DebugChannel_AnchorMatches(g_anchors[g_nextAnchor].text, text))
        return;
    g_anchors[g_nextAnchor++].frame = frame;
}

void LoadInputScript(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        WriteLine("input_script_error file");
        std::fprintf(stderr, "Input script %s cannot be read\n", path);
        return;
    }
    std::vector<char> bytes(size_t(kInputScriptLimit) + 1);
    const size_t length = std::fread(bytes.data(), 1, size_t(kInputScriptLimit), file);
    std::fclose(file);
    bytes[length] = 0;
    long lineNumber = 0;
    for (size_t start = 0; start < length;) {
        size_t stop = start;
        while (stop < length && bytes[stop] != '\n') ++stop;
        bytes[stop] = 0;
        ++lineNumber;
        const char* line = bytes.data() + start;
        while (*line == ' ' || *line == '\t') ++line;
        if (std::strncmp(line, "after ", 6) == 0) {
            InputAnchor anchor{};
            std::snprintf(anchor.text, sizeof(anchor.text), "%s", line + 6);
            if (char* cr = std::strchr(anchor.text, '\r')) *cr = 0;
            anchor.frame = -1;
            g_anchors.push_back(anchor);
        } else if (*line != 0 && *line != '#' && *line != '\r') {
            InputEvent event{};
            g_unknownKey[0] = 0;
            if (ParseScreenshotLine(line, &event) || ParsePointerLine(line, &event) ||
                ParseInputLine(line, &event)) {
                event.anchor = int(g_anchors.size()) - 1;
                g_inputEvents.push_back(event);
            } else {
                ReportScriptError(path, lineNumber);
            }
        }
        start = stop + 1;
    }
    std::stable_sort(g_inputEvents.begin(), g_inputEvents.end(),
                     [](const InputEvent& a, const InputEvent& b) {
                         return a.anchor != b.anchor ? a.anchor < b.anchor : a.frame < b.frame;
                     });
    DI_ResetScript(&g_inputScript);
    g_inputScript.controller = false;
    DI_SetScript(&g_inputScript);
    g_scriptInstalled = true;
}

bool InputScriptInstalled() {
    return g_scriptInstalled;
}

void CloseInputScript() {
    if (g_scriptInstalled) DI_SetScript(nullptr);
    g_scriptInstalled = false;
    g_inputEvents.clear();
    g_nextInput = 0;
    g_anchors.clear();
    g_nextAnchor = 0;
}

}  // namespace debug_channel_detail

void DebugChannel_InputFrame() {
    StepFixedClock();
    if (!g_scriptInstalled) return;
    const long coming = Frames() + 1;
    for (; g_nextInput < g_inputEvents.size(); ++g_nextInput) {
        const InputEvent& e = g_inputEvents[g_nextInput];
        const long from = e.anchor < 0 ? 0 : g_anchors[size_t(e.anchor)].frame;
        if (from < 0 || from + e.frame > coming) break;
        if (e.key < 0) {
            SetScreenshotFrame(-1 - e.key, coming);
            continue;
        }
        if (e.key == 0) {
            const bool inside = e.at[0] >= 0.0f && e.at[0] <= 1.0f && e.at[1] >= 0.0f && e.at[1] <= 1.0f;
            g_inputScript.pointerSet = inside;
            g_inputScript.pointer[0] = e.at[0];
            g_inputScript.pointer[1] = 1.0f - e.at[1];
            continue;
        }
        if (e.key == kMouseMotion) {
            g_inputScript.mouse.x = e.dx;
            g_inputScript.mouse.y = e.dy;
            continue;
        }
        const uint8_t state = e.down ? DI_DOWN : 0;
        if (e.key <= 255)
            g_inputScript.keys[e.key] = state;
        else
            g_inputScript.mouse.buttons[e.key - kMouseButtonFirst] = state;
    }
}
