#include "platform/win/win_thread.h"

#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>

namespace {
struct StartRecord {
    Win_Thread::Entry entry;
    void* argument;
};

void* ThreadMain(void* raw) {
    StartRecord record = *static_cast<StartRecord*>(raw);
    delete static_cast<StartRecord*>(raw);
    record.entry(record.argument);
    return nullptr;
}

constexpr int kSpin = 4000;
constexpr int kSectionSpin = 1000;

// Spinning only helps when the thread that will signal runs meanwhile on
// another processor; on a single one it only delays that thread.
int SpinCount(int count) {
    static const bool several = Win_GetProcessorCount() > 1;
    return several ? count : 0;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

size_t RoundStack(size_t requested) {
    size_t size = requested < WIN_THREAD_MIN_STACK ? WIN_THREAD_MIN_STACK : requested;
    if (size < size_t(PTHREAD_STACK_MIN)) size = size_t(PTHREAD_STACK_MIN);
    long page = sysconf(_SC_PAGESIZE);
    size_t pageSize = page > 0 ? size_t(page) : 4096;
    return (size + pageSize - 1) / pageSize * pageSize;
}
}  // namespace

Win_Thread::~Win_Thread() {
    Join();
}

bool Win_Thread::Start(Entry entry, void* argument, size_t stackSize) {
    if (m_started || entry == nullptr) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attributes, RoundStack(stackSize)) == 0;
    auto* record = new StartRecord{entry, argument};
    ok = ok && pthread_create(&m_thread, &attributes, &ThreadMain, record) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) {
        delete record;
        return false;
    }
    m_started = true;
    return true;
}

void Win_Thread::Join() {
    if (!m_started) return;
    pthread_join(m_thread, nullptr);
    m_started = false;
}

uint32_t Win_GetProcessorCount() {
    static const uint32_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            return uint32_t(CPU_COUNT(&set));
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? uint32_t(online) : 1u;
    }();
    return count;
}

// The signal is stored before the sleepers are counted, and a waiter counts
// itself before it looks at the signal (both sequentially consistent): either
// the setter sees the sleeper and wakes it under the lock, or the sleeper sees
// the signal before it sleeps.
void Win_Event::Set() {
    m_signalled.store(true);
    if (m_sleepers.load() == 0) return;
    { std::lock_guard<std::mutex> guard(m_mutex); }
    m_condition.notify_one();
}

bool Win_Event::Wait(uint32_t timeoutMs) {
    // A short spin first: stream workers and their readers hand segments to
    // each other many times a millisecond, and going to sleep and being woken
    // costs more than the wait itself.
    for (int i = 0, n = SpinCount(kSpin); i < n; ++i) {
        if (m_signalled.load(std::memory_order_relaxed) && m_signalled.exchange(false)) return true;
        CpuRelax();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1);
    auto taken = [this] { return m_signalled.exchange(false); };
    bool signalled = true;
    if (timeoutMs == WIN_INFINITE)
        m_condition.wait(lock, taken);
    else
        signalled = m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), taken);
    m_sleepers.fetch_sub(1);
    return signalled;
}

void Win_CriticalSection::Enter() {
    for (int i = 0, n = SpinCount(kSectionSpin); i < n; ++i) {
        if (m_mutex.try_lock()) return;
        CpuRelax();
    }
    m_mutex.lock();
}
