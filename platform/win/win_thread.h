// Threads, auto-reset events and critical sections, shaped after the calls
// the engine's stream workers make on Windows.
//
// A thread gets a stack of its own size (never below WIN_THREAD_MIN_STACK:
// formatting a log line needs more than a few KiB). Priority requests that
// need privileges are not offered. An event is auto-reset: Set wakes one
// waiter, or the next one to wait when nobody waits yet, and the wait takes
// the signal back; setting an event nobody sleeps on costs no lock. A critical
// section may be entered again by the thread that holds it and, as on
// Windows, spins a little before it blocks: the sections guard a few lines of
// bookkeeping, and blocking costs two system calls.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr size_t WIN_THREAD_MIN_STACK = 64 * 1024;
constexpr uint32_t WIN_INFINITE = 0xFFFFFFFF;

// Processors this process may run on (at least 1), read once.
uint32_t Win_GetProcessorCount();

class Win_Thread {
  public:
    using Entry = void (*)(void* argument);

    Win_Thread() = default;
    ~Win_Thread();  // joins a thread that was started and not joined
    Win_Thread(const Win_Thread&) = delete;
    Win_Thread& operator=(const Win_Thread&) = delete;

    // Starts entry(argument) on a new thread with at least stackSize bytes of
    // stack. False when the thread could not be made (or one runs already).
    bool Start(Entry entry, void* argument, size_t stackSize);
    // Waits for the thread to end; nothing when none was started.
    void Join();
    bool IsStarted() const { return m_started; }

  private:
    pthread_t m_thread{};
    bool m_started = false;
};

class Win_Event {
  public:
    void Set();
    // Waits until the event is set (and takes the signal back) or the
    // timeout in milliseconds passes; false on timeout.
    bool Wait(uint32_t timeoutMs = WIN_INFINITE);

  private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_signalled{false};
    std::atomic<int> m_sleepers{0};  // waiters past their spin
};

class Win_CriticalSection {
  public:
    void Enter();
    void Leave() { m_mutex.unlock(); }

    // Scoped holding, for the usual enter-at-start, leave-at-every-return.
    class Hold {
      public:
        explicit Hold(Win_CriticalSection& section) : m_section(section) { m_section.Enter(); }
        ~Hold() { m_section.Leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        Win_CriticalSection& m_section;
    };

  private:
    std::recursive_mutex m_mutex;
};
