#include "engine/streams/kiv_disk_queue.h"

#include <mutex>

namespace {
// The queue's lock lives as long as the process: streams made on any thread
// find it there, so nothing has to create it on the first stream.
std::mutex& QueueLock() {
    static std::mutex lock;
    return lock;
}
KIV_DiskQueueEntry* g_head = nullptr;
}  // namespace

bool KIV_DiskQueueInsert(KIV_DiskQueueEntry* entry, double deadline) {
    std::lock_guard<std::mutex> guard(QueueLock());
    entry->m_deadline = deadline;
    entry->m_next = nullptr;
    entry->m_queued = true;
    if (g_head == nullptr) {
        g_head = entry;
        return true;
    }
    KIV_DiskQueueEntry* after = g_head;
    while (after->m_next != nullptr && after->m_next->m_deadline <= deadline) after = after->m_next;
    entry->m_next = after->m_next;
    after->m_next = entry;
    return false;
}

void KIV_DiskQueueWaitTurn(KIV_DiskQueueEntry* entry) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(QueueLock());
            if (g_head == entry) return;
        }
        // A turn event left over from an earlier round only costs one more look.
        entry->m_turn.Wait();
    }
}

void KIV_DiskQueueJoin(KIV_DiskQueueEntry* entry, double deadline) {
    if (!KIV_DiskQueueInsert(entry, deadline)) KIV_DiskQueueWaitTurn(entry);
}

void KIV_DiskQueueLeave(KIV_DiskQueueEntry* entry) {
    KIV_DiskQueueEntry* next = nullptr;
    {
        std::lock_guard<std::mutex> guard(QueueLock());
        if (!entry->m_queued) return;
        entry->m_queued = false;
        if (g_head == entry) {
            g_head = entry->m_next;
            next = g_head;
        } else {
            for (KIV_DiskQueueEntry* e = g_head; e != nullptr; e = e->m_next) {
                if (e->m_next == entry) {
                    e->m_next = entry->m_next;
                    break;
                }
            }
        }
        entry->m_next = nullptr;
        // Signalled under the lock: the new head cannot leave (and be
        // destroyed) before its event has been set.
        if (next != nullptr) next->m_turn.Set();
    }
}

int KIV_DiskQueueLength() {
    std::lock_guard<std::mutex> guard(QueueLock());
    int length = 0;
    for (KIV_DiskQueueEntry* e = g_head; e != nullptr; e = e->m_next) ++length;
    return length;
}
