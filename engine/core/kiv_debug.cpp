/*
 * Formats log text into one static buffer and hands it to the Win32 debugger output. The print
 * functions all end in KIV_DebugPrintV, which tests the quiet counter, makes room, writes the
 * indent and the text, and flushes at once unless buffering is on. The state sits behind one
 * recursive lock, which FlushLocked expects its caller to hold. The counter mutes flushing as well
 * as printing, so text buffered before a push waits for a flush made after the matching pop.
 * Direct3D result codes are turned into names through a table and printed the same way.
 */
#include "engine/core/kiv_debug.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/filesys/fs_file.h"
#include "platform/d3d9/d3d9_result.h"
#include "platform/win/win_debug.h"

namespace {

struct DebugState {
    std::recursive_mutex lock;
    char buffer[KIV_DEBUG_BUFFER_SIZE + 1];
    int used = 0;
    int indent = 0;
    bool buffering = false;
    // Read without the lock by prints, so a silenced report costs no lock.
    std::atomic<int> quiet{0};
};

// Built in static storage on first use and never destroyed: the memory
// manager reports through here, and threads may print during exit.
DebugState& State() {
    // Raw bytes and placement new leave no destructor to run at exit. The initializer of state
    // runs once, even when several threads arrive together.
    alignas(DebugState) static unsigned char storage[sizeof(DebugState)];
    static DebugState* const state = new (storage) DebugState();
    return *state;
}

// While muted, the text and its length stay as they are and go out with the first flush after the
// counter is back at 0.
void FlushLocked(DebugState& s) {
    if (s.quiet >= 1 || s.used == 0) return;
    s.buffer[s.used] = '\0';
    Win_OutputDebugString(s.buffer);
    s.used = 0;
}

}  // namespace

void KIV_DebugPrintV(const char* format, va_list args) {
    DebugState& s = State();
    if (s.quiet.load(std::memory_order_relaxed) >= 1) return;
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Second look, under the lock: a push may have landed since the first test. Pushes take the
    // lock too, so the counter cannot rise for the rest of this print.
    if (s.quiet >= 1) return;
    // With 15873 bytes used only 511 remain, so the buffer is emptied first; with 15872 used, 512
    // remain and it is kept.
    if (KIV_DEBUG_BUFFER_SIZE - s.used < KIV_DEBUG_FLUSH_MARGIN) FlushLocked(s);
    int room = KIV_DEBUG_BUFFER_SIZE - s.used;  // bytes for text and terminator
    // The indent goes before the text of each print call, not before each line in it, and leaves
    // one byte for the terminator.
    int spaces = s.indent < room - 1 ? s.indent : room - 1;
    if (spaces > 0) {
        std::memset(s.buffer + s.used, ' ', size_t(spaces));
        s.used += spaces;
        room -= spaces;
    }
    int n = std::vsnprintf(s.buffer + s.used, size_t(room), format, args);
    // vsnprintf answers the length the whole text would have: with room 512 and n 600, 511
    // characters are counted.
    if (n > 0) s.used += n < room ? n : room - 1;  // the text is cut where the buffer ends
    if (!s.buffering) FlushLocked(s);
}

void KIV_DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KIV_DebugPrintV(format, args);
    va_end(args);
}

void KIV_DebugFlush() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    FlushLocked(s);
}

void KIV_DebugPrintf(const char* format, ...) {
    if (State().quiet.load(std::memory_order_relaxed) >= 1) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Passed as an argument, so a percent sign in the finished text is not read as a format a
    // second time.
    KIV_DebugPrint("%s", text);
}

bool KIV_DebugWriteFile(const char* fileName, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    bool written = false;
    FS_File file;
    // The file is written without a look at the quiet counter, and the result speaks for the file
    // alone, not for the print below. The terminator is not written.
    if (FS_OpenAppendInSecond(fileName, &file)) {
        size_t len = std::strlen(text);
        written = FS_Write(uint32_t(len), text, &file) == len;
        FS_Close(&file);
    }
    KIV_DebugPrint("%s", text);
    return written;
}

void KIV_DebugSetBuffering(bool buffering) {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Turning buffering off sends nothing by itself: waiting text goes out with the next print or
    // flush that is not muted.
    s.buffering = buffering;
}

bool KIV_DebugGetBuffering() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.buffering;
}

void KIV_DebugSetIndent(int spaces) {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.indent = spaces < 0 ? 0 : spaces;
}

int KIV_DebugGetIndent() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.indent;
}

void KIV_DebugQuietPush() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Pushes nest: two of them need two pops before printing resumes.
    ++s.quiet;
}

void KIV_DebugQuietPop() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // A pop without a push leaves the counter at 0, so it cannot cancel a later push.
    if (s.quiet > 0) --s.quiet;
}

int KIV_DebugGetQuiet() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.quiet;
}

int KIV_DebugPending() {
    DebugState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.used;
}

const char* GFX_DXErrorName(int32_t result) {
    struct Name {
        D3D9_RESULT code;
        const char* name;
    };
    static const Name kNames[] = {
        {D3D_OK, "D3D_OK"},
        {D3DOK_NOAUTOGEN, "D3DOK_NOAUTOGEN"},
        {E_FAIL, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
        {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
        {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG"},
        {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
        {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG"},
        {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS"},
        {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER"},
        {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE"},
        {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
        {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
        {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
        {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
        {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
        {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    };
    for (const Name& n : kNames)
        if (n.code == result) return n.name;
    return "Unknown DirectX error";
}

void GFX_DXError(int32_t result, const char* function) {
    KIV_DebugPrint("Error %s in DX function %s\n", GFX_DXErrorName(result), function);
}
