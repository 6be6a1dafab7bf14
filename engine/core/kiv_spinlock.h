// A small lock for very short critical sections that are entered often, such
// as the memory manager's pool pops: one atomic exchange when uncontended.
#pragma once
#include <atomic>
#include <thread>

class KIV_SpinLock {
public:
    void lock() {
        for (int spins = 0; m_locked.exchange(true, std::memory_order_acquire); ++spins) {
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins > 64) {
                    std::this_thread::yield();
                    spins = 0;
                } else {
                    __builtin_ia32_pause();
                }
            }
        }
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};
