/*
 * Exercises the Mfc_ layer with no display: dialogs and controls, timers, posted calls, message
 * boxes, a string map and threads. The dialog tests build TestDialog from one shared template, and
 * its overrides record what the base class calls, so a test drives the dialog and then reads the
 * records. Posted calls wait in a queue shared by the process until something drains it, and the
 * message box script is global too. A test that uses either must therefore leave it empty before
 * its locals go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/mfc_app.h"
#include "platform/mfc/mfc_dialog.h"
#include "platform/mfc/mfc_map.h"
#include "platform/mfc/mfc_msgbox.h"
#include "platform/mfc/mfc_thread.h"

// These run without a display: controls and dialogs are their state alone.
namespace {

// The ids are what the tests look controls up by. The count at the end of kTemplate must change
// along with the number of entries here.
const Mfc_ControlTemplate kControls[] = {
    {100, MFC_LISTVIEW, "List1", 5, 5, 100, 50, MFC_LVS_REPORT},
    {101, MFC_EDIT, "", 5, 60, 100, 20, MFC_ES_READONLY},
    {102, MFC_BUTTON, "&Go", 5, 85, 40, 14, 0},
};
const Mfc_DialogTemplate kTemplate = {7, "Caption", 110, 100, "MS Sans Serif", 8, kControls, 3};

class TestDialog : public Mfc_Dialog {
  public:
    TestDialog() : Mfc_Dialog(kTemplate) {}
    // Binding id 100 to the member is what makes GetDlgItem(100) return the address of m_list
    // after Create.
    void DoDataExchange() override { DdxControl(100, m_list); }
    bool OnInitDialog() override {
        initialised = true;
        return true;
    }
    void OnTimer(uintptr_t id) override { ticks.push_back(id); }
    void OnCommand(int id) override {
        commands.push_back(id);
        // The base handler is what ends the dialog on OK and Cancel; without this call the id
        // would be recorded but IsEnded would stay false.
        Mfc_Dialog::OnCommand(id);
    }
    Mfc_ListCtrl m_list;
    bool initialised = false;
    std::vector<uintptr_t> ticks;
    std::vector<int> commands;
};

TEST(MfcDialogTest, CreateBindsMembersAndKeepsControlState) {
    TestDialog dialog;
    ASSERT_FALSE(Mfc_HasDisplay());
    EXPECT_TRUE(dialog.Create());
    EXPECT_FALSE(dialog.Create());
    EXPECT_TRUE(dialog.initialised);
    EXPECT_EQ(dialog.GetDlgItem(100), &dialog.m_list);
    ASSERT_NE(dialog.GetDlgItem(102), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(102)->Kind(), MFC_BUTTON);
    EXPECT_EQ(dialog.GetDlgItem(102)->GetWindowText(), "&Go");
    EXPECT_EQ(dialog.GetDlgItem(999), nullptr);
    dialog.GetDlgItem(102)->EnableWindow(false);
    EXPECT_FALSE(dialog.GetDlgItem(102)->IsWindowEnabled());
    dialog.GetDlgItem(101)->SetFocus();
    EXPECT_TRUE(dialog.GetDlgItem(101)->HasFocus());
    EXPECT_FALSE(dialog.GetDlgItem(102)->HasFocus());
    dialog.SetWindowText("Title");
    EXPECT_EQ(dialog.GetWindowText(), "Title");
    // Nothing has ended this dialog, so DoModal would have to show it and fails with -1. Once
    // ended, it returns the ending id instead, even without a display.
    EXPECT_EQ(dialog.DoModal(), -1);  // no window can be shown
}

TEST(MfcDialogTest, TimersRunAfterPostedCallsAndStopWhenKilled) {
    TestDialog dialog;
    dialog.Create();
    std::vector<std::string> order;
    dialog.SetTimer(1, 250);
    Mfc_PostToUiThread([&] { order.push_back("posted"); });
    // FireTimer drains the posted queue itself: Mfc_RunPostedCalls is never called here, yet
    // "posted" lands ahead of "after".
    dialog.FireTimer(1);
    order.push_back("after");
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "after"}));
    EXPECT_EQ(dialog.ticks, std::vector<uintptr_t>{1});
    EXPECT_TRUE(dialog.KillTimer(1));
    EXPECT_FALSE(dialog.KillTimer(1));
    // Firing a killed timer is ignored, so ticks keeps its single entry.
    dialog.FireTimer(1);
    EXPECT_EQ(dialog.ticks.size(), 1u);
}

TEST(MfcDialogTest, OkAndCancelEndTheDialog) {
    for (int id : {MFC_IDOK, MFC_IDCANCEL}) {
        TestDialog dialog;
        dialog.Create();
        dialog.OnCommand(id);
        EXPECT_TRUE(dialog.IsEnded());
        EXPECT_EQ(dialog.DoModal(), id);
    }
}

TEST(MfcListCtrlTest, ColumnsRowsAndTexts) {
    Mfc_ListCtrl list;
    EXPECT_EQ(list.InsertColumn(1, "skip"), -1);  // only at the end
    EXPECT_EQ(list.InsertColumn(0, "A"), 0);
    EXPECT_EQ(list.InsertColumn(1, "B"), 1);
    EXPECT_EQ(list.InsertItem(1, "x"), -1);
    EXPECT_EQ(list.InsertItem(0, "second"), 0);
    // Inserting at row 0 pushes "second" down to row 1, which is why the "b2" set at row 1 below
    // belongs to "second" and column 1 of "first" reads back empty.
    EXPECT_EQ(list.InsertItem(0, "first"), 0);
    EXPECT_TRUE(list.SetItemText(1, 1, "b2"));
    EXPECT_FALSE(list.SetItemText(2, 0, "no such row"));
    EXPECT_TRUE(list.SetColumnWidth(1, MFC_LVSCW_AUTOSIZE_USEHEADER));
    EXPECT_FALSE(list.SetColumnWidth(5, 10));
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), "first");
    EXPECT_EQ(list.GetItemText(1, 0), "second");
    EXPECT_EQ(list.GetItemText(1, 1), "b2");
    EXPECT_EQ(list.GetItemText(0, 1), "");
    EXPECT_EQ(list.GetColumnHeading(1), "B");
}

TEST(MfcAppTest, CallsPostedFromThreadsRunInOrderOnTheUiThread) {
    std::vector<int> seen;
    std::thread worker([&] {
        // The index is captured by value because the calls run after the loop is over; seen is
        // captured by reference and must outlive the drain.
        for (int i = 0; i < 100; ++i) Mfc_PostToUiThread([&seen, i] { seen.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing runs on the posting thread
    Mfc_RunPostedCalls();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

TEST(MfcMessageBoxTest, ScriptAnswersAndHeadlessBoxesCancel) {
    std::vector<std::string> seen;
    Mfc_SetMessageBoxScript([&](const char* text, const char* caption, uint32_t type) {
        seen.push_back(std::string(caption) + ":" + text);
        // The whole type is compared, so a yes/no box with an icon flag added would get MFC_IDOK
        // from this script.
        return type == MFC_MB_YESNO ? MFC_IDYES : MFC_IDOK;
    });
    EXPECT_EQ(Mfc_MessageBox("Go?", "Cap", MFC_MB_YESNO), MFC_IDYES);
    // An empty script brings back the headless answers checked below: No for yes/no, Cancel for
    // retry/cancel, OK for a lone OK. It also drops the lambda that refers to the local seen.
    Mfc_SetMessageBoxScript({});
    EXPECT_EQ(seen, std::vector<std::string>{"Cap:Go?"});
    EXPECT_EQ(Mfc_MessageBox("q", "c", MFC_MB_YESNO | MFC_MB_ICONQUESTION), MFC_IDNO);
    EXPECT_EQ(Mfc_MessageBox("q", "c", MFC_MB_RETRYCANCEL), MFC_IDCANCEL);
    EXPECT_EQ(Mfc_MessageBox("q", "c", MFC_MB_OK), MFC_IDOK);
}

TEST(MfcMapTest, StringKeysFindTheirPointers) {
    Mfc_MapStringToPtr map(10, 17);
    int values[30];
    for (int i = 0; i < 30; ++i) map.SetAt(("key" + std::to_string(i)).c_str(), &values[i]);
    // Setting an existing key replaces its pointer, so the count stays 30 and "key3" now leads to
    // values[0].
    map.SetAt("key3", &values[0]);
    EXPECT_EQ(map.GetCount(), 30);
    void* found = nullptr;
    ASSERT_TRUE(map.Lookup("key29", &found));
    EXPECT_EQ(found, &values[29]);
    ASSERT_TRUE(map.Lookup("key3", &found));
    EXPECT_EQ(found, &values[0]);
    EXPECT_FALSE(map.Lookup("KEY3", &found));
}

TEST(MfcThreadTest, ThreadRunsAndIsJoinedWithItsObject) {
    std::atomic<int> ran{0};
    auto thread = Mfc_BeginThread(
        [](void* p) -> uint32_t {
            static_cast<std::atomic<int>*>(p)->store(1);
            return 0;
        },
        &ran);
    ASSERT_NE(thread, nullptr);
    // Destroying the thread object waits for the thread to finish, so ran must be 1 right after,
    // and the pointer to this local cannot outlive it.
    thread.reset();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(Mfc_BeginThread(nullptr, nullptr), nullptr);
}

}  // namespace
