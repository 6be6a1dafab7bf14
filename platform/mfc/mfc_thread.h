// Worker-thread start, shaped after AfxBeginThread. The thread object joins
// its thread when it is destroyed.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/win/win_thread.h"

class Mfc_WinThread {
  public:
    using Entry = uint32_t (*)(void* parameter);
    ~Mfc_WinThread() { m_thread.Join(); }

  private:
    friend std::unique_ptr<Mfc_WinThread> Mfc_BeginThread(Entry entry, void* parameter);
    Mfc_WinThread() = default;
    Win_Thread m_thread;
    Entry m_entry = nullptr;
    void* m_parameter = nullptr;
};

// Starts entry(parameter) on a new thread at normal priority; null when it cannot start.
std::unique_ptr<Mfc_WinThread> Mfc_BeginThread(Mfc_WinThread::Entry entry, void* parameter);
