/*
 * Keeps named texts for the whole process and reports failures with them. Environment upper-cases
 * names before they reach the hash table and traces each stored value through the installed
 * callback. A failed assertion finds the current Environment through a global pointer, offers its
 * dump and ends the process. The registry and folder helpers stand apart from that state and
 * report failure by returning false.
 */
#include "preflight/Source/clt_state.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/mfc_msgbox.h"
#include "platform/win/win_debug.h"
#include "platform/win/win_drive.h"

namespace {
Environment* g_environment = nullptr;
CltTraceCallback g_trace = nullptr;

// Where the environment's value check stands in the module's own sources.
constexpr const char* kStateSource = "Source\\clt_State";
constexpr int kNonEmptyCheckLine = 147;
}  // namespace

// Unsigned arithmetic wraps on long keys. "AB" gives 65 * 33 + 66 = 2211, bucket 163 of 1024; "B!"
// gives 2211 as well, which is why lookups still compare the text.
uint32_t CltPairTable::Hash(const char* key) {
    uint32_t h = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(key); *c != 0; ++c) h = h * 33 + *c;
    return h;
}

void CltPairTable::Set(const CltString& key, const CltString& value) {
    std::vector<Entry>& bucket = m_buckets[Hash(key.c_str()) % kBuckets];
    for (Entry& e : bucket) {
        if (std::strcmp(e.m_key.c_str(), key.c_str()) == 0) {
            e.m_value = value;
            return;
        }
    }
    // Reserving by hand makes the capacity go 0, 256, 512 instead of following the vector's own
    // growth. Growing moves the entries, so a pointer from an earlier Find into this bucket
    // becomes invalid.
    if (bucket.size() == bucket.capacity()) bucket.reserve(bucket.capacity() + kGrowth);
    bucket.push_back(Entry{key, value});
}

const CltString* CltPairTable::Find(const char* key) const {
    const std::vector<Entry>& bucket = m_buckets[Hash(key) % kBuckets];
    for (const Entry& e : bucket)
        if (std::strcmp(e.m_key.c_str(), key) == 0) return &e.m_value;
    return nullptr;
}

CltString CltPairTable::Dump() const {
    CltString out;
    for (const std::vector<Entry>& bucket : m_buckets) {
        for (const Entry& e : bucket) {
            out.Append(e.m_key.c_str());
            out.Append(": ");
            out.Append(e.m_value.c_str());
            out.Append("\n");
        }
    }
    return out;
}

Environment::Environment() {
    // Written straight to the table, so it is neither upper-cased nor traced; the name must
    // already be in upper case for Get to find it.
    m_table.Set("__UNDEFINED", "[Undefined]");
    g_environment = this;
}

Environment::~Environment() {
    // A newer instance may have taken over the global pointer; destroying an older one must leave
    // it in place.
    if (g_environment == this) g_environment = nullptr;
}

Environment* Environment::Current() {
    return g_environment;
}

void Environment::Set(const char* name, const CltString& value, bool mustBeNonEmpty) {
    // AssertionFailure does not return, so a rejected value never reaches the table and the old
    // one stays for the dump.
    if (mustBeNonEmpty && value.IsEmpty()) AssertionFailure("!strSecond.empty()", kStateSource, kNonEmptyCheckLine);
    CltString key = name;
    key.MakeUpper();
    m_table.Set(key, value);
    if (value.IsEmpty())
        CltTrace("%s is empty.\n", key.c_str());
    else
        CltTrace("%s is [%s]\n", key.c_str(), value.c_str());
}

CltString Environment::Get(const char* name) const {
    CltString key = name;
    key.MakeUpper();
    const CltString* value = m_table.Find(key.c_str());
    // An absent name gets the fallback text, while a name stored with an empty value returns that
    // empty value.
    if (value == nullptr) value = m_table.Find("__UNDEFINED");
    return value != nullptr ? *value : CltString();
}

void CltSetTraceCallback(CltTraceCallback callback) {
    g_trace = callback;
}

void CltTrace(const char* format, ...) {
    if (g_trace == nullptr) return;
    char buffer[CltString::kFormatCapacity];
    va_list args;
    va_start(args, format);
    // Text longer than the buffer is cut to its size less one, and the terminator is still
    // written.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    g_trace(buffer);
}

void AssertionFailure(const char* expression, const char* sourcePath, int line) {
    CltString text;
    text.Format(
        "Assertion Failed: \"%s\"!\n\nFile:\t%s\nLine:\t%d\n\nAbnormal Termination.\n\nSelect Retry for an "
        "environment dump.",
        expression, sourcePath, line);
    Win_OutputDebugString(text.c_str());
    Win_OutputDebugString("\n");
    int answer = Mfc_MessageBox(text.c_str(), "Guru meditation failure!", MFC_MB_RETRYCANCEL | MFC_MB_ICONERROR);
    if (answer == MFC_IDRETRY) {
        Environment* environment = Environment::Current();
        CltString dump = environment != nullptr ? environment->Dump() : CltString("No environment present!");
        Mfc_MessageBox(dump.c_str(), "Environment Dump", MFC_MB_OK);
    }
    // Ends the process without running destructors or atexit handlers, so nothing else acts on the
    // state that failed the check.
    std::_Exit(kAssertionExitCode);
}

bool ReadRegistryDword(Win_RegistryRoot root, const char* subKey, const char* valueName, uint32_t* out) {
    Win_RegistryKey* key = nullptr;
    if (out == nullptr || Win_RegOpenKeyEx(root, subKey, WIN_KEY_READ, &key) != WIN_ERROR_SUCCESS) return false;
    // Zeroed first, so a value shorter than 4 bytes reads as if its upper bytes were 0.
    uint8_t bytes[4] = {};
    uint32_t size = sizeof(bytes);
    bool ok = Win_RegQueryValueEx(key, valueName, nullptr, bytes, &size) == WIN_ERROR_SUCCESS;
    Win_RegCloseKey(key);
    // Assembled low byte first whatever the processor's byte order: 10 27 00 00 gives 0x2710, or
    // 10000. On failure *out keeps its previous value.
    if (ok) *out = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return ok;
}

bool ReadRegistryString(Win_RegistryRoot root, const char* subKey, const char* valueName, CltString* out) {
    Win_RegistryKey* key = nullptr;
    if (out == nullptr || Win_RegOpenKeyEx(root, subKey, WIN_KEY_READ, &key) != WIN_ERROR_SUCCESS) return false;
    char buffer[1024];
    uint32_t size = sizeof(buffer);
    bool ok = Win_RegQueryValueEx(key, valueName, nullptr, reinterpret_cast<uint8_t*>(buffer), &size) ==
              WIN_ERROR_SUCCESS;
    Win_RegCloseKey(key);
    // A stored text need not end in a terminator: only the bytes the value holds count.
    if (ok) out->Assign(buffer, int(strnlen(buffer, size)));
    return ok;
}

bool DirectoryExists(const char* path) {
    char resolved[4096];
    // The tests run left to right, so a null or empty path is refused before it is resolved.
    if (path == nullptr || *path == '\0' || !Win_ResolveDrivePath(path, resolved, sizeof(resolved))) return false;
    struct stat st;
    return stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
}
