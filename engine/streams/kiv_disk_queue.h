// The disk queue: threaded streams take turns at the disk, one at a time, in
// order of deadline (real time of the frame clock plus a bias per kind of
// request). The head of the queue is the one entry allowed to use the disk.
// A new entry goes after the head, before the first later entry whose
// deadline is greater; equal deadlines keep their order of arrival, and the
// head is never displaced by a newcomer.
#pragma once
#include "platform/win/win_thread.h"

struct KIV_DiskQueueEntry {
    // Seconds; double so that a one-second bias still counts after hours of
    // real time.
    double m_deadline = 0;
    KIV_DiskQueueEntry* m_next = nullptr;
    Win_Event m_turn;  // set when the entry becomes the head
    bool m_queued = false;
};

// Inserts the entry by deadline; true when it is now the head.
bool KIV_DiskQueueInsert(KIV_DiskQueueEntry* entry, double deadline);
// Waits until the entry is the head.
void KIV_DiskQueueWaitTurn(KIV_DiskQueueEntry* entry);
// Insert, then wait for the turn.
void KIV_DiskQueueJoin(KIV_DiskQueueEntry* entry, double deadline);
// Unlinks the entry and hands the turn to the new head, if any.
void KIV_DiskQueueLeave(KIV_DiskQueueEntry* entry);
// Entries in the queue, the head included (diagnostics and tests).
int KIV_DiskQueueLength();
