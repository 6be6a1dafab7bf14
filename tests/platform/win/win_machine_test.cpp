/*
 * Checks the machine queries (system version, memory, DirectX files, processor counter, drives and
 * display) against facts that each test states itself. A test fills an IniWriter, the fixture's
 * Use() writes it to a file and names that file in WIN_MACHINE_FACTS, and the Win_ calls after it
 * are expected to answer from it. Calling Use() again within a test swaps the facts, so
 * expectations hold only for the latest call. With an empty IniWriter the queries fall back on
 * default levels, the real mounts or the real OpenGL renderer, so those tests check less exact
 * results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win_display.h"
#include "platform/win/win_drive.h"
#include "platform/win/win_machine.h"
#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"

namespace {

class WinMachineTest : public ::testing::Test {
  protected:
    // Rewrites the same facts.ini on each call, so the variable's text stays the same within a
    // test. Queries that remembered their answers by path alone would fail the tests that call
    // this twice.
    void Use(const IniWriter& facts) {
        std::string path = m_dir.Path() + "/facts.ini";
        facts.Write(path);
        // Assigning over the old object without this would build the new one first, and the old
        // one's restore would then undo the new setting.
        m_env.reset();  // the old value must be restored before the new one is set
        m_env = std::make_unique<ScopedEnv>("WIN_MACHINE_FACTS", path);
    }
    TempDir m_dir;
    // Declared after m_dir, so it is destroyed first and the variable stops naming the file before
    // the folder goes.
    std::unique_ptr<ScopedEnv> m_env;
};

TEST_F(WinMachineTest, FactsReplaceVersionMemoryFilesAndComponents) {
    IniWriter facts;
    // Blanks around a value, commas mixed with blanks, and either letter case in the component
    // list must not change the answers below.
    facts.Set("Version", "Platform", 1)
        .Set("Version", "Major", 4)
        .Set("Version", "Minor", 10)
        .Set("Version", "ServicePack", " A ")
        .Set("Memory", "TotalMB", 240)
        .Set("DirectX", "Components", "ddraw, DDRAW2 dinput")
        .Set("DirectX", "d3d9.dll", "4.9.0.902")
        .Set("DirectX", "d3d8.dll", "none");
    Use(facts);
    Win_OsVersion v;
    ASSERT_TRUE(Win_GetVersionEx(&v));
    EXPECT_EQ(v.m_platformId, WIN_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(v.m_major, 4u);
    EXPECT_EQ(v.m_minor, 10u);
    EXPECT_STREQ(v.m_servicePack, "A");
    Win_MemoryStatus memory;
    Win_GlobalMemoryStatus(&memory);
    // 240 MB is 240 * 1048576 = 251658240 bytes.
    EXPECT_EQ(memory.m_totalPhys, 240ull << 20);
    EXPECT_TRUE(Win_HasDirectXComponent(WIN_DX_DDRAW2));
    EXPECT_FALSE(Win_HasDirectXComponent(WIN_DX_SURFACE3));
    uint32_t ms = 0, ls = 0;
    // The fact is written as d3d9.dll, so file names match in any letter case.
    ASSERT_TRUE(Win_GetSystemFileVersion("D3D9.DLL", &ms, &ls));
    EXPECT_EQ(ms, (4u << 16) | 9u);
    EXPECT_EQ(ls, 902u);
    // The text "none" makes the file count as absent, which differs from leaving its line out:
    // without facts a default version answers.
    EXPECT_FALSE(Win_GetSystemFileVersion("d3d8.dll", &ms, &ls));

    Use(IniWriter().Set("Version", "Platform", "none"));
    EXPECT_FALSE(Win_GetVersionEx(&v));
}

TEST_F(WinMachineTest, WithoutFactsTheStandInLevelsAnswer) {
    Use(IniWriter());
    Win_OsVersion v;
    ASSERT_TRUE(Win_GetVersionEx(&v));
    EXPECT_EQ(v.m_platformId, WIN_PLATFORM_WIN32_NT);
    EXPECT_EQ(v.m_major, 5u);
    EXPECT_EQ(v.m_minor, 1u);
    // The cast relies on the components being numbered from 0 without gaps up to
    // WIN_DX_COMPONENT_COUNT.
    for (int c = 0; c < WIN_DX_COMPONENT_COUNT; ++c) EXPECT_TRUE(Win_HasDirectXComponent(Win_DirectXComponent(c)));
    uint32_t ms = 0, ls = 0;
    ASSERT_TRUE(Win_GetSystemFileVersion("d3d9.dll", &ms, &ls));
    EXPECT_EQ(ms, (5u << 16) | 3u);
    EXPECT_EQ(ls, (1u << 16) | 902u);
    Win_MemoryStatus memory;
    Win_GlobalMemoryStatus(&memory);
    EXPECT_GT(memory.m_totalPhys, 0u);
}

TEST_F(WinMachineTest, CounterRunsAtTheStatedRate) {
    Use(IniWriter().Set("Processor", "MHz", 1500));
    auto start = std::chrono::steady_clock::now();
    uint64_t a = Win_ReadTimeStampCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t b = Win_ReadTimeStampCounter();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The sleep lasts at least 50 ms, so at 1500 MHz at least 75000000 ticks must pass, less one
    // percent for rounding between clocks.
    EXPECT_GE(double(b - a), 1500e6 * 0.050 * 0.99);
    // The upper bound uses the measured time, which encloses both readings, so a sleep that
    // overruns on a busy machine does not fail the test.
    EXPECT_LE(double(b - a), 1500e6 * seconds * 1.01);
}

TEST_F(WinMachineTest, FactDrivesGiveTypesSpaceAndRoots) {
    TempDir cd;
    IniWriter facts;
    facts.Set("Drives", "C", "fixed,20000000," + m_dir.Path())  // about 19 TB: past 32 bits of clusters
        .Set("Drives", "D", "cdrom,0," + cd.Path())
        .Set("Drives", "E", "remote")
        .Set("Drives", "F", "floppy");  // not a drive type
    Use(facts);
    struct Case {
        const char* root;
        uint32_t type;
    };
    // A root is a letter and a colon, with or without the backslash, in either case. A longer
    // path, an empty text, an unlisted letter and an unknown type all give the same "no root"
    // answer.
    for (Case c : {Case{"C:\\", WIN_DRIVE_FIXED}, Case{"c:", WIN_DRIVE_FIXED}, Case{"D:\\", WIN_DRIVE_CDROM},
                   Case{"E:\\", WIN_DRIVE_REMOTE}, Case{"F:\\", WIN_DRIVE_NO_ROOT_DIR},
                   Case{"Q:\\", WIN_DRIVE_NO_ROOT_DIR}, Case{"C:\\x", WIN_DRIVE_NO_ROOT_DIR},
                   Case{"", WIN_DRIVE_NO_ROOT_DIR}})
        EXPECT_EQ(Win_GetDriveType(c.root), c.type) << c.root;

    uint64_t free = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(Win_GetDiskFreeSpaceEx("C:\\", &free, &total, &totalFree));
    EXPECT_EQ(totalFree, 20000000ull << 20);
    uint32_t spc = 0, bps = 0, clusters = 0, totalClusters = 0;
    ASSERT_TRUE(Win_GetDiskFreeSpace("C:\\", &spc, &bps, &clusters, &totalClusters));
    // With clusters of 4096 bytes, for example, the true count would be 5120000000, more than 32
    // bits hold.
    EXPECT_EQ(clusters, 0xFFFFFFFFu);  // capped as the 32-bit query caps it
    // Drive E has a type but no size, so its space query fails although its type is known.
    EXPECT_FALSE(Win_GetDiskFreeSpaceEx("E:\\", &free, &total, &totalFree));

    cd.WriteFile("DirectX/setup.txt", "x");
    char out[1024];
    // The folder and file are found although their letter case differs, and the result carries the
    // names as they are on disk.
    ASSERT_TRUE(Win_ResolveDrivePath("d:\\directx\\SETUP.TXT", out, sizeof(out)));
    EXPECT_EQ(std::string(out), cd.Path() + "/DirectX/setup.txt");
    EXPECT_FALSE(Win_ResolveDrivePath("E:\\x", out, sizeof(out)));  // no root folder
    // The reverse lookup goes from a path to the drive whose root folder contains it, and gives 0
    // when no drive does.
    EXPECT_EQ(Win_GetDriveOfPath((cd.Path() + "/DirectX").c_str()), 'D');
    EXPECT_EQ(Win_GetDriveOfPath("/nowhere/at/all"), 0);
}

TEST_F(WinMachineTest, RealMountsMakeTheRootDriveC) {
    Use(IniWriter());
    EXPECT_EQ(Win_GetDriveType("C:\\"), WIN_DRIVE_FIXED);
    uint64_t free = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(Win_GetDiskFreeSpaceEx("C:\\", &free, &total, &totalFree));
    EXPECT_GT(total, 0u);
    EXPECT_LE(totalFree, total);
    char out[1024];
    ASSERT_TRUE(Win_ResolveDrivePath("C:\\", out, sizeof(out)));
    EXPECT_EQ(std::string(out), "/");
    // Only some letter is required here, since the mounts differ between machines.
    EXPECT_NE(Win_GetDriveOfPath("/"), 0);
}

TEST_F(WinMachineTest, DisplayFactsListAdapters) {
    IniWriter facts;
    facts.Set("Display", "Status", 1).Set("Display", "Adapter1", "Card, with comma,1").Set("Display", "Adapter2", "Other,0");
    Use(facts);
    std::vector<Win_DisplayAdapter> adapters;
    EXPECT_TRUE(Win_GetDisplayAdapters(&adapters));
    ASSERT_EQ(adapters.size(), 2u);
    // The description itself holds a comma, so the flag has to be split off at the last one.
    EXPECT_EQ(adapters[0].m_description, "Card, with comma");
    EXPECT_TRUE(adapters[0].m_hardwareTnL);
    EXPECT_FALSE(adapters[1].m_hardwareTnL);
    Use(IniWriter().Set("Display", "Status", 0));
    EXPECT_FALSE(Win_GetDisplayAdapters(&adapters));
    // The vector still held two adapters from the first query, so a failed query must clear it.
    EXPECT_TRUE(adapters.empty());
}

TEST_F(WinMachineTest, RealDisplayIsTheOpenGlRenderer) {
    Use(IniWriter());
    std::vector<Win_DisplayAdapter> adapters;
    if (!Win_GetDisplayAdapters(&adapters)) GTEST_SKIP() << "no OpenGL 3.3 core context on this machine";
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_FALSE(adapters[0].m_description.empty());
    // llvmpipe is Mesa's software renderer, so it must not be reported as having hardware
    // transform and lighting.
    if (adapters[0].m_description.find("llvmpipe") != std::string::npos) {
        EXPECT_FALSE(adapters[0].m_hardwareTnL);
    }
}

}  // namespace
