// Our setup library. It supplies Preflight's texts from the file it ships
// with ("VroSetupTexts.ini", section [Texts], one key per number written as
// four hexadecimal digits), reports the display hardware through the platform
// layer, and installs nothing: on Linux DirectX is the game's own layers, so
// an installation never asks for a restart.
#include "preflight/vrosetup/vro_setup.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win/win_debug.h"
#include "platform/win/win_display.h"
#include "platform/win/win_file.h"
#include "platform/win/win_profile.h"

namespace {

// Every number Preflight asks for.
constexpr uint32_t kTextIds[] = {
    0x1018, 0x5006, 0x7800, 0x7882, 0x8053, 0x8064, 0xA001, 0xA002, 0xA003, 0xA004, 0xA005, 0xA006, 0xA008,
    0xA00E, 0xA012, 0xA013, 0xA014, 0xA019, 0xA01A, 0xA01C, 0xA01E, 0xA01F, 0xA020, 0xA022, 0xA023, 0xA024,
    0xA030, 0xA031, 0xA032, 0xA033, 0xA034, 0xA035, 0xA036, 0xA037, 0xA040, 0xD047, 0xD048, 0xFF00, 0xFFFF};

// Load reads all the texts once and the map does not change afterwards. That lets several threads
// call GetString together and keeps the returned pointers valid until Release.
class Setup final : public VroSetup {
  public:
    bool Load(const char* folder) {
        std::string file = std::string(folder) + "/" + kVroSetupTextsName;
        // A missing file fails the load, while a missing key in a file that is there only gives an
        // empty text.
        if (Win_GetFileAttributes(file.c_str()) == WIN_INVALID_FILE_ATTRIBUTES) {
            Win_OutputDebugString(("VroSetup: no texts file " + file + "\n").c_str());
            return false;
        }
        for (uint32_t id : kTextIds) {
            char key[8], text[1024];
            // Four upper-case digits form the key, so 0xD047 is looked up as "D047".
            std::snprintf(key, sizeof(key), "%04X", id);
            Win_GetPrivateProfileString("Texts", key, "", text, sizeof(text), file.c_str());
            m_texts[id] = text;
        }
        return true;
    }

    const char* GetString(uint32_t id) override {
        auto it = m_texts.find(id);
        // Uses find and not the index operator, which would insert an entry for an unknown number
        // and so change the map while other threads read it.
        return it != m_texts.end() ? it->second.c_str() : "";
    }

    int InstallDirectX(const char* folder) override {
        std::string line = std::string("VroSetup: DirectX is provided by the game's own layers; nothing installed from ") +
                           (folder != nullptr ? folder : "") + "\n";
        Win_OutputDebugString(line.c_str());
        return 0;
    }

    // The object must come from new, and the caller may not touch it after this call.
    void Release() override { delete this; }

  private:
    std::map<uint32_t, std::string> m_texts;  // filled once, then only read
};

// Takes the list of adapters once, when constructed, and Next walks that copy. Rewind starts the
// walk again without asking the system anew.
class DeviceList final : public VroDeviceList {
  public:
    DeviceList() { m_status = Win_GetDisplayAdapters(&m_adapters) ? 1 : 0; }
    int Status() override { return m_status; }
    void Rewind() override { m_next = 0; }
    bool Next(VroHardwareRecord* record) override {
        // A null record returns false without advancing, so no device is skipped.
        if (record == nullptr || m_next >= m_adapters.size()) return false;
        const Win_DisplayAdapter& a = m_adapters[m_next++];
        // Cuts a description to 256 characters so that the terminating zero fits into the 257
        // bytes of m_text.
        std::snprintf(record->m_text, sizeof(record->m_text), "%s", a.m_description.c_str());
        record->m_flag = a.m_hardwareTnL ? 1 : 0;
        return true;
    }
    void Release() override { delete this; }

  private:
    std::vector<Win_DisplayAdapter> m_adapters;
    size_t m_next = 0;
    int m_status = 0;
};

class HardwareReport final : public VroHardwareReport {
  public:
    // Each call makes a new list that the caller must release; releasing the report does not
    // release it.
    VroDeviceList* GetDeviceList() override { return new DeviceList; }
    void Release() override { delete this; }
};

}  // namespace

// Clears the caller's pointer before anything can fail, so once setup itself is not null, a zero
// result comes with a null object. InitInstance relies on this: it ignores the result and tests
// only the pointer.
extern "C" __attribute__((visibility("default"))) int VroSetup_GetSetup(const char* folder, VroSetup** setup) {
    if (setup == nullptr) return 0;
    *setup = nullptr;
    if (folder == nullptr) return 0;
    auto* made = new Setup;
    if (!made->Load(folder)) {
        // The object was never handed out, so it has to be released here.
        made->Release();
        return 0;
    }
    *setup = made;
    return 1;
}

extern "C" __attribute__((visibility("default"))) int VroSetup_HardwareSetup(VroHardwareReport** report) {
    if (report == nullptr) return 0;
    *report = new HardwareReport;
    return 1;
}
