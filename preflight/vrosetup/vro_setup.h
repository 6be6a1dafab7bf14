// The setup library's interface, as Preflight calls it.
//
// The library is a shared library, "VroSetup.so", that Preflight loads at run
// time from its own folder and reaches through two entry points:
//
//   VroSetup_GetSetup (folder, &setup)   fills setup with the setup object for
//                                        the product in folder (null on failure)
//   VroSetup_HardwareSetup (&report)     fills report with the display hardware
//                                        report (null on failure)
//
// Both answer non-zero on success. The objects are released through their own
// Release operation, never deleted by the caller.
#pragma once
#include <cstdint>

// The setup object. Texts stay valid while the object lives and may be read
// from any thread.
class VroSetup {
  public:
    // The text of a number; "" for numbers the library has no text for.
    virtual const char* GetString(uint32_t id) = 0;
    // Installs DirectX from folder; non-zero when the machine must restart.
    virtual int InstallDirectX(const char* folder) = 0;
    virtual void Release() = 0;

  protected:
    ~VroSetup() = default;
};

// One display device of the report: a zero-terminated description and the
// hardware transform-and-lighting flag.
struct VroHardwareRecord {
    char m_text[257];
    uint8_t m_flag;
};

class VroDeviceList {
  public:
    // Non-zero when the hardware can run the product.
    virtual int Status() = 0;
    virtual void Rewind() = 0;
    // Fills record with the next device; false after the last.
    virtual bool Next(VroHardwareRecord* record) = 0;
    virtual void Release() = 0;

  protected:
    ~VroDeviceList() = default;
};

class VroHardwareReport {
  public:
    // The device list (released on its own); null when there is none.
    virtual VroDeviceList* GetDeviceList() = 0;
    virtual void Release() = 0;

  protected:
    ~VroHardwareReport() = default;
};

extern "C" {
using VroSetup_GetSetupProc = int (*)(const char* folder, VroSetup** setup);
using VroSetup_HardwareSetupProc = int (*)(VroHardwareReport** report);
}

// The library's file name, and the file of texts it ships with beside it.
constexpr const char* kVroSetupLibraryName = "VroSetup.so";
constexpr const char* kVroSetupTextsName = "VroSetupTexts.ini";
