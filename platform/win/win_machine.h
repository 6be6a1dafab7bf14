// Facts about the machine, shaped after the Windows queries a requirements
// checker makes: the operating-system version, physical memory, the
// processor's time-stamp counter, version resources of system files and the
// DirectX components the system offers. Drives are in win_drive.h, display
// adapters in win_display.h.
//
// On Linux the answers come from the real system where it has them, and from
// the level that our own stand-ins offer where it has not:
//   version        Windows NT 5.1 (Windows XP): the Windows level platform/win
//                  stands in for; the service text names the running kernel
//   memory         sysinfo
//   counter        the processor's time-stamp counter (the monotonic clock in
//                  nanoseconds on processors without one)
//   system files   "d3d9.dll" 5.3.1.902 (9.0b), the level of our Direct3D 9
//                  stand-in; no other file has version information
//   DirectX        every component up to Direct3D 9, which our layers stand in for
//
// A facts file overrides them for tests. It is named by the environment
// variable WIN_MACHINE_FACTS and read with the
// private-profile rules; each section present replaces that fact:
//
//   [Version]     Platform=0 Win32s | 1 Windows 9x | 2 NT | none (the query fails)
//                 Major=  Minor=  Build=  ServicePack=<service text>
//   [Memory]      TotalMB=<physical memory in MB>
//   [Processor]   MHz=<rate of the time-stamp counter>
//   [Drives]      <letter>=<fixed|cdrom|remote|removable|ramdisk>[,<free MB>[,<folder of its root>]]
//                 where <free MB> is "<free to the user>[/<free on the disk>]"
//   [DirectX]     Components=<names from Win_DirectXComponent, blank-separated>
//                 <file name>=<a.b.c.d version of that system file, or none>
//   [Display]     Status=<1 acceptable, 0 not>  Adapter1=<description>,<1|0 hardware T&L> ...
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t WIN_PLATFORM_WIN32S = 0;
constexpr uint32_t WIN_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t WIN_PLATFORM_WIN32_NT = 2;

struct Win_OsVersion {
    uint32_t m_platformId = 0;
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_build = 0;
    char m_servicePack[128] = {};  // the service text ("CSD version")
};

// False when the version cannot be read.
bool Win_GetVersionEx(Win_OsVersion* version);

struct Win_MemoryStatus {
    uint64_t m_totalPhys = 0;
    uint64_t m_availPhys = 0;
};
void Win_GlobalMemoryStatus(Win_MemoryStatus* status);

uint64_t Win_ReadTimeStampCounter();

// The file version of a file in the system folder, as the two words of the
// version resource (major in the high half of each); false without one.
bool Win_GetSystemFileVersion(const char* fileName, uint32_t* versionMS, uint32_t* versionLS);

// What the DirectX probes can find, in the order they probe.
enum Win_DirectXComponent {
    WIN_DX_DDRAW,     // DDRAW.DLL's DirectDrawCreate succeeds
    WIN_DX_DDRAW2,    // the object answers IDirectDraw2
    WIN_DX_DINPUT,    // DINPUT.DLL exports DirectInputCreateA
    WIN_DX_SURFACE3,  // a primary surface answers IDirectDrawSurface3
    WIN_DX_SURFACE4,  // ... and IDirectDrawSurface4
    WIN_DX_DMUSIC,    // the DirectMusic object can be created
    WIN_DX_DDRAW7,    // DirectDrawCreateEx with IDirectDraw7
    WIN_DX_D3D8,      // D3D8.DLL loads
    WIN_DX_DPNHPAST,  // dpnhpast.dll loads
    WIN_DX_D3D9,      // d3d9.dll loads
    WIN_DX_COMPONENT_COUNT
};
bool Win_HasDirectXComponent(Win_DirectXComponent component);

// The facts file in force; empty when there is none.
std::string Win_MachineFactsFile();
