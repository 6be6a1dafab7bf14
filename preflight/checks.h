// The check items and their measurements. The rules read "Setup.ini"
// (section and key in each comment); integers default to 0.
#pragma once
#include <cstdint>

#include "preflight/system_check.h"

// Registry names of the items.
constexpr const char* kCheckRam = "Ram";
constexpr const char* kCheckOs = "Operating System";
constexpr const char* kCheckCpu = "Processor Speed";
constexpr const char* kCheckDisk = "Disk Space";
constexpr const char* kCheckDirectX = "DirectX";
constexpr const char* kCheckHardware = "Hardware";

// The required text by which the worker knows the hardware list.
constexpr const char* kHardwareMarker = "ANLZ054";
// The found text of a drive letter that is no fixed drive.
constexpr const char* kNoDrive = "NO_DRIVE";

// Physical memory in MB + 1 against [Syscheck] RAM, with 15 MB of slack.
class RamCheck : public SystemCheck {
  public:
    RamCheck();
    bool Check(CltString& required, CltString& found, int argument) override;
};

// The operating system against the list of systems the game runs on;
// [Syscheck] AllowWinNT lets Windows NT 4 and older pass.
class OsCheck : public SystemCheck {
  public:
    OsCheck();
    bool Check(CltString& required, CltString& found, int argument) override;
};

// The processor clock in MHz against [Syscheck] CPUSpeed.
class CpuSpeedCheck : public SystemCheck {
  public:
    CpuSpeedCheck();
    bool Check(CltString& required, CltString& found, int argument) override;
};

// Free space of the drive whose letter is the argument against
// [Installsizes] Minimum (MB); found is kNoDrive when it is no fixed drive.
class DiskSpaceCheck : public SystemCheck {
  public:
    DiskSpaceCheck();
    bool Check(CltString& required, CltString& found, int argument) override;
};

// The DirectX version against [Startup] DirectX (a version code) and
// DirectXVer (the major version shown as required).
class DirectXCheck : public SystemCheck {
  public:
    DirectXCheck();
    bool Check(CltString& required, CltString& found, int argument) override;
};

// The display hardware as the setup library reports it; runs only when the
// argument (the DirectX check's answer) is 1. Found is the device records,
// each a name, a CR and "1" or "0" (hardware T&L), separated by TAB.
class HardwareCheck : public SystemCheck {
  public:
    HardwareCheck();
    bool Check(CltString& required, CltString& found, int argument) override;
};

// The time-stamp counter's rate over one second, less the cost of a read.
uint64_t MeasureCpuMhz();
// Megabytes of a drive root free to the user, rounded to the nearest; 0 when unknown.
uint64_t GetFreeDiskMegabytes(const char* root);

// DirectX version codes.
constexpr uint32_t kDirectXNone = 0;
// The DirectX version code found by probing; platform gets 0 (not
// determined), 1 (Windows 9x) or 2 (NT).
uint32_t GetDirectXVersion(int* platform);
// Whether the version resource of a system file, packed as the decimal
// digits of "%d%02d%02d%02d", is at least the threshold (the first on
// Windows 98 and ME, the second elsewhere); false without version information.
bool IsSystemDllVersionAtLeast(const char* fileName, uint64_t thresholdWin98, uint64_t thresholdOther);
