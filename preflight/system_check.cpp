/*
 * Keeps the named check items, reads Setup.ini and answers whether the system is Windows 95. The
 * first RegisterCheck call creates the registry and fixes the Setup.ini path; SetupInt, SetupText
 * and SetupIniProblem all go through that path, so SetSetupIniPath redirects them together.
 */
#include "preflight/system_check.h"

#include <string>

#include "platform/mfc/mfc_map.h"
#include "platform/win/win_dir.h"
#include "platform/win/win_file.h"
#include "platform/win/win_machine.h"
#include "platform/win/win_profile.h"
#include "preflight/checks.h"

namespace {

// Built on first use, because a check's static object may register itself before this file's own
// globals are constructed.
std::string& IniPath() {
    static std::string path;
    return path;
}

void BuildSetupIniPath() {
    char folder[4096];
    Win_GetCurrentDirectory(sizeof(folder), folder);
    IniPath() = std::string(folder) + "\\Setup.ini";
}

// A null constant is in place before any constructor runs, so RegisterCheck can test it during
// start-up.
Mfc_MapStringToPtr* g_checkRegistry = nullptr;

// The items, in the order they register. They live for the whole run.
RamCheck g_ramCheck;
OsCheck g_osCheck;
CpuSpeedCheck g_cpuSpeedCheck;
DiskSpaceCheck g_diskSpaceCheck;
DirectXCheck g_directXCheck;
HardwareCheck g_hardwareCheck;

}  // namespace

bool SystemCheck::Check(CltString& /*required*/, CltString& /*found*/, int /*argument*/) {
    return true;
}

void RegisterCheck(const char* name, SystemCheck* item) {
    if (g_checkRegistry == nullptr) {
        static Mfc_MapStringToPtr registry(10, 17);
        g_checkRegistry = &registry;
        BuildSetupIniPath();
    }
    // Stored as void* but always from a SystemCheck*, which is what makes the cast in FindCheck
    // valid. The registry does not own the item.
    g_checkRegistry->SetAt(name, item);
}

SystemCheck* FindCheck(const char* name) {
    void* item = nullptr;
    if (g_checkRegistry == nullptr || !g_checkRegistry->Lookup(name, &item)) return nullptr;
    return static_cast<SystemCheck*>(item);
}

const char* SetupIniPath() {
    return IniPath().c_str();
}

void SetSetupIniPath(const char* path) {
    IniPath() = path != nullptr ? path : "";
}

const char* SetupIniProblem() {
    const uint32_t attributes = Win_GetFileAttributes(SetupIniPath());
    if (attributes == WIN_INVALID_FILE_ATTRIBUTES) return nullptr;
    if (attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
    std::string text;
    Win_ReadFailure failure = WIN_READ_OK;
    if (!Win_ReadWholeFile(SetupIniPath(), WIN_PROFILE_MAX_BYTES, "Setup.ini", &text, &failure))
        return failure == WIN_READ_TOO_LARGE ? "it is too large (more than 16 MB)"
                                             : "it is not a regular file, or cannot be read";
    if (text.empty()) return "it is empty";
    // UTF-16 (as some editors save) reads as no section at all.
    if (text.find('\0') != std::string::npos) return "it is not text in UTF-8 or Windows-1252";
    return nullptr;
}

int SetupInt(const char* section, const char* key, int defaultValue) {
    return Win_GetPrivateProfileInt(section, key, defaultValue, SetupIniPath());
}

CltString SetupText(const char* section, const char* key, const char* defaultValue) {
    // Holds 1023 characters and the terminating zero; a longer value is cut.
    char text[1024];
    Win_GetPrivateProfileString(section, key, defaultValue, text, sizeof(text), SetupIniPath());
    return CltString(text);
}

// Windows 98 reports 4.10 and so answers false, as does a version that cannot be read.
bool IsWindows95() {
    Win_OsVersion v;
    return Win_GetVersionEx(&v) && v.m_platformId == WIN_PLATFORM_WIN32_WINDOWS && v.m_major == 4 &&
           v.m_minor == 0;
}
