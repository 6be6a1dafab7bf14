// The worker that runs the checks, and the results it shares with the dialog.
//
// The worker runs the items in a fixed order and turns each answer into rows
// of the results list. It never touches the list itself: every row (and the
// columns) is posted to the UI thread, which adds it. It counts rows and
// failures and, last of all, sets the done flag with release order; the
// dialog reads the counts only after it has seen the flag (acquire), by which
// time the UI thread has also added every row posted before it.
#pragma once
#include <atomic>
#include <cstdint>

class Mfc_ListCtrl;

struct CheckResults {
    std::atomic<bool> m_done{false};
    int m_failures = 0;
    int m_rows = 0;
    Mfc_ListCtrl* m_list = nullptr;  // filled on the UI thread

    // Before a run: nothing done, nothing counted, rows go to list.
    void Reset(Mfc_ListCtrl* list);
};

// The process-wide results.
extern CheckResults g_checkResults;

// UI thread: inserts a row at index with the display name in column 0 (only
// when first is set) and the three texts in columns 1 to 3, fitting each
// column to its contents and heading.
void AddResultRow(Mfc_ListCtrl* list, int index, const char* name, const char* required, const char* found,
                  const char* result, bool first);

// The worker: parameter is the CheckResults to fill.
uint32_t RunChecksThread(void* parameter);
