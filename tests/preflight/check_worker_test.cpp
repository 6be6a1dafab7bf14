/*
 * Runs the full set of checks against a described machine and compares the finished list row by
 * row. A test fills in Setup.ini values and machine facts; the helper applies them, ties the
 * results to a list control, calls the worker function and then delivers the posted calls that add
 * the rows. Row order, the blank first cell of follow-on rows and the failure count are all part
 * of what is compared.
 */
#include "preflight/check_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/mfc_app.h"
#include "tests/preflight/support/preflight_world.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs the worker on this thread, then lets the posted rows reach the list.
Rows RunChecks(PreflightWorld& world, CheckResults* results, Mfc_ListCtrl* list) {
    world.Apply();
    results->Reset(list);
    // Called directly instead of on a thread, so it has returned before m_done is read and nothing
    // needs joining.
    RunChecksThread(results);
    EXPECT_TRUE(results->m_done.load());
    EXPECT_EQ(list->GetItemCount(), 0);  // the worker never touches the list
    Mfc_RunPostedCalls();
    // m_rows is the worker's own count, so a row lost or doubled on its way through the posted
    // calls shows up here.
    EXPECT_EQ(list->GetItemCount(), results->m_rows);
    return ListRows(*list);
}

// A CPUSpeed of 0 keeps the measured clock, which varies between runs, from failing a test. Tests
// that need another value set the same key again afterwards, as the one with 1024 MB of RAM does.
void BaseMachine(PreflightWorld& world) {
    world.m_setupIni.Set("Syscheck", "RAM", 256)
        .Set("Syscheck", "CPUSpeed", 0)
        .Set("Installsizes", "Minimum", 1000)
        .Set("Startup", "DirectX", 0x900)
        .Set("Startup", "DirectXVer", 9);
}

TEST(CheckWorkerTest, RowsInRunOrderWithOneRowPerFixedDisk) {
    PreflightWorld world;
    BaseMachine(world);
    world.m_facts.Set("Drives", "C", "fixed,40000")
        .Set("Drives", "D", "cdrom,0")
        .Set("Drives", "E", "fixed,500")
        .Set("Drives", "F", "remote,9999");
    CheckResults results;
    Mfc_ListCtrl list;
    Rows rows = RunChecks(world, &results, &list);
    ASSERT_EQ(rows.size(), 6u);  // no hardware row without Require3DCard
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Operating system", "Windows 98 SE/ME/2000/XP", "Windows XP", "Pass"}));
    EXPECT_EQ(rows[1][0], "Processor speed");
    EXPECT_EQ(rows[1][1], "0 MHz");
    // The measured speed differs from run to run, so only the unit is compared.
    EXPECT_NE(rows[1][2].find(" MHz"), std::string::npos);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Memory", "256 MB", "513 MB", "Pass"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"Free disk space", "1000 MB", "C:\\ 40000 MB", "Pass"}));
    // E: has 500 MB against the 1000 MB asked for, which makes it the single failure. D: (cdrom)
    // and F: (remote) are not fixed disks and add no row.
    EXPECT_EQ(rows[4], (std::vector<std::string>{"", "1000 MB", "E:\\ 500 MB", "Fail"}));
    EXPECT_EQ(rows[5], (std::vector<std::string>{"DirectX", "9.0b", "9.0b", "Pass"}));
    EXPECT_EQ(results.m_failures, 1);
    EXPECT_EQ(list.GetColumnCount(), 4);
    EXPECT_EQ(list.GetColumnHeading(2), "Found");
}

TEST(CheckWorkerTest, TransformAndLightingAddsAFlagRowPerDevice) {
    PreflightWorld world;
    BaseMachine(world);
    world.m_setupIni.Set("Syscheck", "Require3DCard", 1).Set("Syscheck", "Require3DTnL", 1);
    world.m_facts.Set("Display", "Adapter1", "Fast Card,1").Set("Display", "Adapter2", "Slow Card,0");
    CheckResults results;
    Mfc_ListCtrl list;
    Rows rows = RunChecks(world, &results, &list);
    ASSERT_EQ(rows.size(), 9u);
    // The first five rows are system, processor, memory, the one fixed disk and DirectX. Two
    // devices with two rows each make up the other four.
    Rows hardware(rows.begin() + 5, rows.end());
    EXPECT_EQ(hardware, (Rows{{"3D hardware", "Display device", "Fast Card", "Pass"},
                              {"", "Hardware transform and lighting", "Yes", "Pass"},
                              {"", "Display device", "Slow Card", "Pass"},
                              {"", "Hardware transform and lighting", "No", "Fail"}}));
    // Only the flag row of the slow card fails; its device row still passes, so one device adds
    // one failure.
    EXPECT_EQ(results.m_failures, 1);
}

TEST(CheckWorkerTest, WithoutTransformAndLightingTheFlagBecomesABlank) {
    PreflightWorld world;
    BaseMachine(world);
    world.m_setupIni.Set("Syscheck", "Require3DCard", 1);
    world.m_facts.Set("Display", "Adapter1", "Fast Card,1").Set("Display", "Adapter2", "Slow Card,0");
    CheckResults results;
    Mfc_ListCtrl list;
    Rows rows = RunChecks(world, &results, &list);
    ASSERT_EQ(rows.size(), 7u);
    // The flag leaves just a trailing blank after the name, and the slow card's 0 no longer counts
    // as a failure.
    EXPECT_EQ(Rows(rows.begin() + 5, rows.end()), (Rows{{"3D hardware", "Display device", "Fast Card ", "Pass"},
                                                        {"", "Display device", "Slow Card ", "Pass"}}));
    EXPECT_EQ(results.m_failures, 0);
}

TEST(CheckWorkerTest, FailedDirectXAndHardwareGiveOneFailingRowEach) {
    PreflightWorld world;
    BaseMachine(world);
    world.m_setupIni.Set("Syscheck", "Require3DCard", 1).Set("Syscheck", "RAM", 1024);
    // Without dpnhpast and d3d9 the probes stop at 8.0, below the 0x900 asked for. The hardware
    // check then finds nothing suitable and gives one row instead of rows per device.
    world.m_facts.Set("DirectX", "Components", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7 d3d8");
    CheckResults results;
    Mfc_ListCtrl list;
    Rows rows = RunChecks(world, &results, &list);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2][3], "Fail");
    EXPECT_EQ(rows[4], (std::vector<std::string>{"DirectX", "9.0b", "8.0", "Fail"}));
    EXPECT_EQ(rows[5], (std::vector<std::string>{"3D hardware", "Display device", "No suitable 3D hardware found", "Fail"}));
    // Memory, DirectX and hardware.
    EXPECT_EQ(results.m_failures, 3);
}

}  // namespace
