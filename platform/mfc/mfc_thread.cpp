/*
 * Passes the new thread a pointer to its own heap object, so the entry and parameter are stored
 * before Start and the pointer must outlive the run.
 */
#include "platform/mfc/mfc_thread.h"

std::unique_ptr<Mfc_WinThread> Mfc_BeginThread(Mfc_WinThread::Entry entry, void* parameter) {
    if (entry == nullptr) return nullptr;
    std::unique_ptr<Mfc_WinThread> thread(new Mfc_WinThread);
    thread->m_entry = entry;
    thread->m_parameter = parameter;
    auto run = [](void* raw) {
        auto* self = static_cast<Mfc_WinThread*>(raw);
        self->m_entry(self->m_parameter);
    };
    if (!thread->m_thread.Start(run, thread.get(), 1 << 20)) return nullptr;
    return thread;
}
