// The setup library as Preflight loads it.
#include "preflight/vrosetup/vro_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/win_module.h"
#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Loads the library afresh for each test and finds its two entry points by exported name, so the
// tests call it without linking to it. Objects got from it must be released before TearDown
// unloads their code.
class VroSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_library = Win_LoadLibrary(VROSETUP_LIBRARY);
        // A fatal failure here makes GoogleTest skip the test body, so tests can use the pointers
        // unchecked.
        ASSERT_NE(m_library, nullptr);
        m_getSetup = reinterpret_cast<VroSetup_GetSetupProc>(Win_GetProcAddress(m_library, "VroSetup_GetSetup"));
        m_hardware =
            reinterpret_cast<VroSetup_HardwareSetupProc>(Win_GetProcAddress(m_library, "VroSetup_HardwareSetup"));
        ASSERT_NE(m_getSetup, nullptr);
        ASSERT_NE(m_hardware, nullptr);
    }
    void TearDown() override { Win_FreeLibrary(m_library); }

    Win_Module* m_library = nullptr;
    VroSetup_GetSetupProc m_getSetup = nullptr;
    VroSetup_HardwareSetupProc m_hardware = nullptr;
};

TEST_F(VroSetupTest, TextsComeFromTheFileBesideIt) {
    TempDir dir;
    // The quotes around " MB" keep its leading space, and the percent signs must come back
    // unformatted. The byte F6 is not valid UTF-8 here, so that line needs converting.
    dir.WriteFile(kVroSetupTextsName,
                  "[Texts]\nA001=Title\n8053=\" MB\"\nA01F=%d of %d\n"
                  "A030=Diagnose nicht m\xF6glich\n");  // a line saved in Windows-1252
    VroSetup* setup = nullptr;
    ASSERT_NE(m_getSetup(dir.Path().c_str(), &setup), 0);
    ASSERT_NE(setup, nullptr);
    EXPECT_STREQ(setup->GetString(0xA001), "Title");
    EXPECT_STREQ(setup->GetString(0x8053), " MB");
    EXPECT_STREQ(setup->GetString(0xA01F), "%d of %d");
    EXPECT_STREQ(setup->GetString(0xA030), "Diagnose nicht m\xC3\xB6glich");  // handed on as UTF-8
    EXPECT_STREQ(setup->GetString(0xA002), "");    // a known number without a text
    EXPECT_STREQ(setup->GetString(0x1234), "");    // an unknown number
    EXPECT_EQ(setup->InstallDirectX("D:\\DirectX"), 0);  // installs nothing, never asks for a restart
    setup->Release();

    TempDir empty;
    // Starts as a non-null dummy, so the check below proves that a failed call clears the pointer
    // rather than leaving it alone.
    setup = reinterpret_cast<VroSetup*>(1);
    EXPECT_EQ(m_getSetup(empty.Path().c_str(), &setup), 0);
    EXPECT_EQ(setup, nullptr);
}

TEST_F(VroSetupTest, ShippedTextsCoverEveryNumber) {
    std::string folder = std::string(VROSETUP_LIBRARY).substr(0, std::string(VROSETUP_LIBRARY).rfind('/'));
    VroSetup* setup = nullptr;
    ASSERT_NE(m_getSetup(folder.c_str(), &setup), 0);
    // The list is kept by hand: a text number added to the library is covered only once it is
    // added here.
    for (uint32_t id : {0x1018u, 0x5006u, 0x7800u, 0x7882u, 0x8053u, 0x8064u, 0xA001u, 0xA002u, 0xA003u, 0xA004u,
                        0xA005u, 0xA006u, 0xA008u, 0xA00Eu, 0xA012u, 0xA013u, 0xA014u, 0xA019u, 0xA01Au, 0xA01Cu,
                        0xA01Eu, 0xA01Fu, 0xA020u, 0xA022u, 0xA023u, 0xA024u, 0xA030u, 0xA031u, 0xA032u, 0xA033u,
                        0xA034u, 0xA035u, 0xA036u, 0xA037u, 0xA040u, 0xD047u, 0xD048u, 0xFF00u, 0xFFFFu})
        EXPECT_STRNE(setup->GetString(id), "") << std::hex << id;
    setup->Release();
}

TEST_F(VroSetupTest, HardwareReportListsTheDisplayAdapters) {
    TempDir dir;
    IniWriter()
        .Set("Display", "Status", 1)
        .Set("Display", "Adapter1", std::string(300, 'n') + ",1")
        .Set("Display", "Adapter2", "Second,0")
        .Write(dir.Path() + "/facts.ini");
    ScopedEnv env("WIN_MACHINE_FACTS", dir.Path() + "/facts.ini");
    VroHardwareReport* report = nullptr;
    ASSERT_NE(m_hardware(&report), 0);
    VroDeviceList* list = report->GetDeviceList();
    ASSERT_NE(list, nullptr);
    list->Rewind();
    VroHardwareRecord record;
    ASSERT_TRUE(list->Next(&record));
    EXPECT_EQ(std::string(record.m_text), std::string(256, 'n'));
    EXPECT_EQ(record.m_flag, 1);
    ASSERT_TRUE(list->Next(&record));
    EXPECT_STREQ(record.m_text, "Second");
    EXPECT_EQ(record.m_flag, 0);
    EXPECT_FALSE(list->Next(&record));
    // Reaching the end is not final: rewinding must give the first record again.
    list->Rewind();
    EXPECT_TRUE(list->Next(&record));
    EXPECT_EQ(list->Status(), 1);
    report->Release();
    // The list is released separately and after the report, so it must outlive the report that
    // gave it out.
    list->Release();
}

}  // namespace
