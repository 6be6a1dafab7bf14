// The deferred-deletion list: file streams that own their ring are released
// without waiting for their worker, and the frame deletes them here.
#include <mutex>

#include "engine/streams/kiv_stream.h"
#include "platform/win/win_time.h"

namespace {
std::mutex g_deferredLock;
KIV_FileStream* g_deferred = nullptr;
}  // namespace

void KIV_FileStream::Defer(KIV_FileStream* stream) {
    std::lock_guard<std::mutex> guard(g_deferredLock);
    stream->m_deferredNext = g_deferred;
    g_deferred = stream;
}

void KIV_DeleteDeferredStreams(bool all) {
    Win_Sleep(0);
    KIV_FileStream* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_deferredLock);
        KIV_FileStream** link = &g_deferred;
        while (*link != nullptr) {
            KIV_FileStream* stream = *link;
            if (all || (stream->GetFlags() & KIV_STREAM_WORKER_RUNNING) == 0) {
                *link = stream->m_deferredNext;
                stream->m_deferredNext = doomed;
                doomed = stream;
            } else {
                link = &stream->m_deferredNext;
            }
        }
    }
    // Deleted outside the lock: a destructor waits for its worker to end.
    while (doomed != nullptr) {
        KIV_FileStream* next = doomed->m_deferredNext;
        delete doomed;
        doomed = next;
    }
}

int KIV_CountDeferredStreams() {
    std::lock_guard<std::mutex> guard(g_deferredLock);
    int count = 0;
    for (KIV_FileStream* s = g_deferred; s != nullptr; s = s->m_deferredNext) ++count;
    return count;
}
