/*
 * Measures the machine and compares it with the limits from the setup file. Each item's
 * constructor registers the object under a name, so the object must stay alive for as long as the
 * worker may look it up. A Check call reads its limit through SetupInt, writes the required and
 * found texts for display and answers whether the item passed. Two of these texts are signals to
 * the worker instead: kNoDrive and kHardwareMarker. The hardware item also depends on the answer
 * passed in as its argument.
 */
#include "preflight/checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/win_drive.h"
#include "platform/win/win_machine.h"
#include "platform/win/win_time.h"
#include "preflight/preflight_app.h"
#include "preflight/preflight_texts.h"

namespace {
// Added to the measured size before comparing: with 128 required, a found value of 113 just passes
// and 112 fails.
constexpr int kRamSlackMb = 15;
}  // namespace

RamCheck::RamCheck() {
    RegisterCheck(kCheckRam, this);
}

bool RamCheck::Check(CltString& required, CltString& found, int /*argument*/) {
    Win_MemoryStatus status;
    Win_GlobalMemoryStatus(&status);
    // The shift drops the fraction of a megabyte and the 1 makes up for it: a machine reporting
    // 127.5 MB shows 128. An exact 128 MB shows 129.
    long long foundMb = (long long)(status.m_totalPhys >> 20) + 1;
    int requiredMb = SetupInt("Syscheck", "RAM");
    const char* unit = GetString(kTextUnit);
    found.Format("%lld%s", foundMb, unit);
    required.Format("%d%s", requiredMb, unit);
    return foundMb + kRamSlackMb >= requiredMb;
}

OsCheck::OsCheck() {
    RegisterCheck(kCheckOs, this);
}

bool OsCheck::Check(CltString& required, CltString& found, int /*argument*/) {
    Win_OsVersion v;
    // Without a version there is nothing to compare, and both texts stay as they were passed in.
    if (!Win_GetVersionEx(&v)) return false;
    bool allowNt = SetupInt("Syscheck", "AllowWinNT") != 0;
    required = GetString(kTextWin98Se);
    required += "/ME";
    if (allowNt) {
        required += "/";
        required += GetString(kTextWinNt4);
    }
    required += "/2000/XP";

    if (v.m_platformId == WIN_PLATFORM_WIN32S) {
        found = GetString(kTextWin32s);
        return false;
    }
    // In this family minor version 0 is Windows 95, 10 is Windows 98 and 90 is Windows ME, so the
    // two limits below leave Windows 98 for the last case.
    if (v.m_platformId == WIN_PLATFORM_WIN32_WINDOWS && v.m_major >= 4) {
        if (v.m_minor >= 90) {
            found = "Windows ME";
            return true;
        }
        if (v.m_minor < 10) {
            found = "Windows 95";
            return false;
        }
        // Windows 98: the second edition says "A" in its service text.
        bool secondEdition = std::strchr(v.m_servicePack, 'A') != nullptr;
        found = GetString(secondEdition ? kTextWin98Se : kTextWin98);
        return secondEdition;
    }
    if (v.m_platformId == WIN_PLATFORM_WIN32_NT && v.m_major > 4) {
        if (v.m_minor == 0) {
            found = "Windows 2000";
            return true;
        }
        if (v.m_minor == 1) {
            found = "Windows XP";
            return true;
        }
        return false;
    }
    // Versions above 4 have all returned by now, so this is NT 4 or older, and the setup file
    // alone decides.
    if (v.m_platformId == WIN_PLATFORM_WIN32_NT) {
        found = GetString(kTextWinNt4);
        return allowNt;
    }
    found = GetString(kTextOsUnknown);
    return false;
}

// Two reads in a row give the cost of a read, which is then taken off the count across the sleep.
// The calling thread is blocked for about a second.
uint64_t MeasureCpuMhz() {
    uint64_t t0 = Win_ReadTimeStampCounter();
    uint64_t t1 = Win_ReadTimeStampCounter();
    uint64_t t2 = Win_ReadTimeStampCounter();
    Win_Sleep(1000);
    uint64_t t3 = Win_ReadTimeStampCounter();
    uint64_t interval = t3 - t2;
    uint64_t readCost = t1 - t0;
    // Ticks in one second divided by a million are MHz: 733000120 ticks less a read cost of 120
    // give 733. The comparison keeps the unsigned difference from wrapping and answers 0 instead.
    return interval > readCost ? (interval - readCost) / 1000000 : 0;
}

CpuSpeedCheck::CpuSpeedCheck() {
    RegisterCheck(kCheckCpu, this);
}

bool CpuSpeedCheck::Check(CltString& required, CltString& found, int /*argument*/) {
    long long mhz = (long long)MeasureCpuMhz();
    int requiredMhz = SetupInt("Syscheck", "CPUSpeed");
    found.Format("%lld", mhz);
    required.Format("%d", requiredMhz);
    return mhz >= requiredMhz;
}

uint64_t GetFreeDiskMegabytes(const char* root) {
    // The question is whether the game can be installed there: the space the
    // user running the check may write, not the disk's free blocks (which
    // include those kept back for the administrator).
    uint64_t freeToCaller = 0;
    // The older call is the fallback and reports clusters: 8 sectors of 512 bytes and 1000000 free
    // clusters make 4096000000 bytes, or 3906 MB. If both calls fail the answer is 0, which fails
    // any positive minimum.
    if (!Win_GetDiskFreeSpaceEx(root, &freeToCaller, nullptr, nullptr)) {
        uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!Win_GetDiskFreeSpace(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return 0;
        // In 64 bits: the product passes 4 GB on any disk worth checking.
        freeToCaller = uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
    }
    // Bit 19 is worth half a megabyte, so adding it rounds up from .5: 1572864 bytes are 1.5 MB
    // and give 2.
    return (freeToCaller >> 20) + ((freeToCaller >> 19) & 1);  // rounded to the nearest megabyte
}

DiskSpaceCheck::DiskSpaceCheck() {
    RegisterCheck(kCheckDisk, this);
}

bool DiskSpaceCheck::Check(CltString& required, CltString& found, int argument) {
    int minimum = SetupInt("Installsizes", "Minimum");
    const char* unit = GetString(kTextUnit);
    required.Format("%d%s", minimum, unit);
    char root[4] = {char(argument), ':', '\\', '\0'};
    // The worker recognises this text and leaves the letter out, so an absent or removable drive
    // does not count as a failure.
    if (Win_GetDriveType(root) != WIN_DRIVE_FIXED) {
        found = kNoDrive;
        return false;
    }
    uint64_t freeMb = GetFreeDiskMegabytes(root);
    found.Format("%s %llu%s", root, (unsigned long long)freeMb, unit);
    // The sign is tested first, because a negative minimum cast to unsigned would become a huge
    // requirement.
    return minimum <= 0 || freeMb >= uint64_t(minimum);
}

bool IsSystemDllVersionAtLeast(const char* fileName, uint64_t thresholdWin98, uint64_t thresholdOther) {
    uint32_t ms = 0, ls = 0;
    if (!Win_GetSystemFileVersion(fileName, &ms, &ls)) return false;
    char digits[64];
    std::snprintf(digits, sizeof(digits), "%u%02u%02u%02u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    uint64_t packed = std::strtoull(digits, nullptr, 10);  // too many digits saturate
    Win_OsVersion v;
    // A minor version above 9 takes in Windows 98 and ME but not 95. If the version call fails, v
    // is not looked at and the second threshold applies.
    bool win98 = Win_GetVersionEx(&v) && v.m_platformId == WIN_PLATFORM_WIN32_WINDOWS && v.m_major == 4 &&
                 v.m_minor > 9;
    return packed >= (win98 ? thresholdWin98 : thresholdOther);
}

uint32_t GetDirectXVersion(int* platform) {
    int unused = 0;
    // Pointing at a local lets the code below store the platform without testing for null again.
    if (platform == nullptr) platform = &unused;
    *platform = 0;
    Win_OsVersion v;
    if (!Win_GetVersionEx(&v)) return kDirectXNone;
    if (v.m_platformId == WIN_PLATFORM_WIN32_WINDOWS) *platform = 1;
    if (v.m_platformId == WIN_PLATFORM_WIN32_NT) {
        *platform = 2;
        if (v.m_major < 4) return kDirectXNone;
        // NT 4 is settled by a single probe for DirectInput and does not enter the table below.
        if (v.m_major == 4) return Win_HasDirectXComponent(WIN_DX_DINPUT) ? 0x300 : 0x200;
    }
    // Each step needs the one before it; the first that fails ends the probing.
    struct Step {
        Win_DirectXComponent m_component;
        uint32_t m_version;
    };
    // The order is part of the logic. If everything up to DDRAW7 is present and D3D8 is missing,
    // the answer is 0x700 even when D3D9 could be found. A version added here also needs its case
    // in DirectXCheck::Check, or it is shown as unknown and fails.
    static const Step kSteps[] = {{WIN_DX_DDRAW, 0x100},    {WIN_DX_DDRAW2, 0x200},   {WIN_DX_DINPUT, 0x300},
                                  {WIN_DX_SURFACE3, 0x500}, {WIN_DX_SURFACE4, 0x600}, {WIN_DX_DMUSIC, 0x601},
                                  {WIN_DX_DDRAW7, 0x700},   {WIN_DX_D3D8, 0x800},     {WIN_DX_DPNHPAST, 0x801},
                                  {WIN_DX_D3D9, 0x900}};
    uint32_t version = kDirectXNone;
    for (const Step& step : kSteps) {
        if (!Win_HasDirectXComponent(step.m_component)) break;
        version = step.m_version;
    }
    return version;
}

DirectXCheck::DirectXCheck() {
    RegisterCheck(kCheckDirectX, this);
}

bool DirectXCheck::Check(CltString& required, CltString& found, int /*argument*/) {
    bool win95 = IsWindows95();
    // Windows 95 is held to 8.0 regardless of the configured code. The shown major version comes
    // from a separate key, so a DirectXVer of 9 reads "9.0b" elsewhere and "9.0" there.
    long long requiredCode = win95 ? 0x800 : SetupInt("Startup", "DirectX");
    required.Format("%d%s", SetupInt("Startup", "DirectXVer"), win95 ? ".0" : ".0b");
    int platform = 0;
    uint32_t code = GetDirectXVersion(&platform);
    Win_OsVersion v;
    bool haveVersion = Win_GetVersionEx(&v);
    switch (code) {
        // Passes only with a required code of 0, which is also what a missing key gives.
        case 0: found = "N/A"; return requiredCode == 0;
        case 0x200: found = "2.0"; return requiredCode <= 0x200;
        case 0x300: found = "3.0"; return requiredCode <= 0x300;
        case 0x500: found = "5.0"; return requiredCode <= 0x500;
        case 0x600: found = "6.0"; return requiredCode <= 0x600;
        case 0x601: found = "6.1"; return requiredCode < 0x602;
        // The same probe result has different names by system. On Windows ME and NT version 5 a
        // required code of 0x701 still passes, while the plain 7.0 below stops at 0x700.
        case 0x700:
            if (haveVersion && v.m_platformId == WIN_PLATFORM_WIN32_WINDOWS && v.m_major > 3 && v.m_minor == 90) {
                found = "7.1";
                return requiredCode < 0x702;
            }
            if (haveVersion && v.m_platformId == WIN_PLATFORM_WIN32_NT && v.m_major == 5) {
                found = "7.0a";
                return requiredCode < 0x702;
            }
            found = "7.0";
            return requiredCode <= 0x700;
        case 0x800: found = "8.0"; return requiredCode <= 0x800;
        case 0x801: found = "8.1"; return requiredCode < 0x802;
        case 0x900:
            // The probing cannot tell the 9.0 releases apart, so the version of the file does.
            // Anything older than 9.0b fails here whatever code is required, and a file without
            // version information is shown as "9.0".
            if (IsSystemDllVersionAtLeast("d3d9.dll", 40900902, 50301902)) {
                found = "9.0b";
                return requiredCode <= 0x900;
            }
            found = IsSystemDllVersionAtLeast("d3d9.dll", 40900901, 50300901) ? "9.0a" : "9.0";
            return false;
        default: found = "unknown"; return false;
    }
}

HardwareCheck::HardwareCheck() {
    RegisterCheck(kCheckHardware, this);
}

bool HardwareCheck::Check(CltString& required, CltString& found, int argument) {
    // Both texts are set before the first return, so each failure below shows the no-hardware text
    // under the marker.
    required = kHardwareMarker;
    found = GetString(kTextNoHardware);
    PreflightApp* app = PreflightApp::Current();
    VroSetup_HardwareSetupProc hardwareSetup = app != nullptr ? app->m_module.m_hardwareSetup : nullptr;
    // The argument is the worker's previous answer; below 1 the setup library is not called at
    // all.
    if (argument < 1 || hardwareSetup == nullptr) return false;
    VroHardwareReport* report = nullptr;
    if (hardwareSetup(&report) == 0 || report == nullptr) return false;
    VroDeviceList* list = report->GetDeviceList();
    if (list == nullptr) {
        report->Release();
        return false;
    }
    CltString records;
    list->Rewind();
    VroHardwareRecord record;
    for (bool first = true; list->Next(&record); first = false) {
        record.m_text[sizeof(record.m_text) - 1] = '\0';  // the library's text, bounded whatever it wrote
        // The separator goes between records, not after the last, since the worker opens a new
        // device entry at each TAB.
        if (!first) records += "\t";
        // The primary display is named in the checker's own words.
        bool primary = std::strcmp(record.m_text, "Primary Display Adapter") == 0 ||
                       std::strcmp(record.m_text, "Primary Display Driver") == 0;
        records += primary ? GetString(kTextPrimaryDisplay) : record.m_text;
        records += "\r";
        records += record.m_flag != 0 ? "1" : "0";
    }
    // The list is still used after the report is released, so this relies on the list having a
    // reference of its own. Both are released once on this path.
    report->Release();
    // The status has to be read before the list is released. A status of 0 discards the records
    // gathered so far, which is why they are kept apart from found until here.
    int status = list->Status();
    list->Release();
    if (status == 0) return false;
    found = records;
    return true;
}
