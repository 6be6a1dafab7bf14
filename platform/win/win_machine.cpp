/*
 * Answers queries about the machine from the facts file where it states the fact, else from the
 * running system or from fixed values. The queries read the file through Fact and FactNumber,
 * which open it anew on each call, so an edit shows at the next query. No state is kept between
 * calls, and the queries may come in any order.
 */
#include "platform/win/win_machine.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/win_profile.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

// A fact as text; false when the facts file does not state it.
bool Fact(const char* section, const char* key, std::string* value) {
    std::string file = Win_MachineFactsFile();
    if (file.empty()) return false;
    const char* marker = "\x01";  // no profile value can be this
    char buffer[1024];
    // The marker goes in as the default, so getting it back means the key is missing. An empty
    // value, as in "Components=", still counts as stated.
    Win_GetPrivateProfileString(section, key, marker, buffer, sizeof(buffer), file.c_str());
    if (std::strcmp(buffer, marker) == 0) return false;
    *value = buffer;
    return true;
}

bool FactNumber(const char* section, const char* key, uint64_t* value) {
    std::string text;
    if (!Fact(section, key, &text)) return false;
    char* end = nullptr;
    // Base 0 reads "0x10" as 16 and "010" as 8. Text that starts with no number gives 0 yet counts
    // as stated, so the real system is not asked.
    unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    *value = end != text.c_str() ? uint64_t(n) : 0;
    return true;
}

// Indexed by Win_DirectXComponent, so the order must follow the enum.
const char* const kComponentNames[WIN_DX_COMPONENT_COUNT] = {
    "ddraw", "ddraw2", "dinput", "surface3", "surface4", "dmusic", "ddraw7", "d3d8", "dpnhpast", "d3d9"};

bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

std::string Win_MachineFactsFile() {
    const char* env = std::getenv("WIN_MACHINE_FACTS");
    return env != nullptr ? env : "";
}

bool Win_GetVersionEx(Win_OsVersion* version) {
    if (version == nullptr) return false;
    *version = Win_OsVersion{};
    std::string platform;
    // Platform decides for the whole section: without it the other Version keys are ignored, and
    // with it a number left out becomes 0.
    if (Fact("Version", "Platform", &platform)) {
        if (SameIgnoringCase(platform.c_str(), "none")) return false;
        uint64_t n = 0;
        version->m_platformId = uint32_t(std::strtoul(platform.c_str(), nullptr, 10));
        version->m_major = FactNumber("Version", "Major", &n) ? uint32_t(n) : 0;
        version->m_minor = FactNumber("Version", "Minor", &n) ? uint32_t(n) : 0;
        version->m_build = FactNumber("Version", "Build", &n) ? uint32_t(n) : 0;
        std::string text;
        if (Fact("Version", "ServicePack", &text))
            std::snprintf(version->m_servicePack, sizeof(version->m_servicePack), "%s", text.c_str());
        return true;
    }
    version->m_platformId = WIN_PLATFORM_WIN32_NT;
    version->m_major = 5;
    version->m_minor = 1;
    version->m_build = 2600;
    utsname name;
    // Two parts of at most 60 characters, a blank and the terminator need 122 bytes, which fit the
    // 128 of m_servicePack.
    if (uname(&name) == 0)
        std::snprintf(version->m_servicePack, sizeof(version->m_servicePack), "%.60s %.60s", name.sysname,
                      name.release);
    return true;
}

void Win_GlobalMemoryStatus(Win_MemoryStatus* status) {
    if (status == nullptr) return;
    *status = Win_MemoryStatus{};
    uint64_t megabytes = 0;
    if (FactNumber("Memory", "TotalMB", &megabytes)) {
        status->m_totalPhys = megabytes << 20;
        status->m_availPhys = status->m_totalPhys;
        return;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0) return;
    // The counts are in units of mem_unit bytes, not in bytes.
    status->m_totalPhys = uint64_t(info.totalram) * info.mem_unit;
    status->m_availPhys = uint64_t(info.freeram) * info.mem_unit;
}

uint64_t Win_ReadTimeStampCounter() {
    uint64_t mhz = 0;
    if (FactNumber("Processor", "MHz", &mhz)) {
        // A counter at the stated rate, running on the monotonic clock.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        // MHz is ticks per microsecond, so whole microseconds and leftover nanoseconds are scaled
        // apart: 1234567 ns at 2000 MHz gives 1234 * 2000 + 567 * 2000 / 1000 = 2469134.
        // Multiplying first would overflow 64 bits at 3000 MHz after about 71 days of clock time.
        return uint64_t(ns) / 1000 * mhz + uint64_t(ns) % 1000 * mhz / 1000;
    }
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
#endif
}

bool Win_GetSystemFileVersion(const char* fileName, uint32_t* versionMS, uint32_t* versionLS) {
    if (fileName == nullptr || versionMS == nullptr || versionLS == nullptr) return false;
    std::string text;
    if (Fact("DirectX", fileName, &text)) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        char rest = 0;
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 0xFFFF || b > 0xFFFF ||
            c > 0xFFFF || d > 0xFFFF)
            return false;  // "none", or not a version
        *versionMS = (a << 16) | b;
        *versionLS = (c << 16) | d;
        return true;
    }
    if (!SameIgnoringCase(fileName, "d3d9.dll")) return false;
    *versionMS = (5u << 16) | 3u;
    *versionLS = (1u << 16) | 902u;
    return true;
}

bool Win_HasDirectXComponent(Win_DirectXComponent component) {
    if (component < 0 || component >= WIN_DX_COMPONENT_COUNT) return false;
    std::string list;
    // With no list stated the component is present; an empty list offers none.
    if (!Fact("DirectX", "Components", &list)) return true;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find_first_of(" \t,", pos);
        // Two separators in a row, as in "ddraw, d3d8", make an empty piece that matches no name.
        if (end == std::string::npos) end = list.size();
        if (SameIgnoringCase(list.substr(pos, end - pos).c_str(), kComponentNames[component])) return true;
        pos = end + 1;
    }
    return false;
}
