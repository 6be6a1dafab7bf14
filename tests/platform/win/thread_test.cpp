#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/win_thread.h"

namespace {

TEST(WinEventTest, SignalBeforeWaitIsKeptAndTakenOnce) {
    Win_Event event;
    event.Set();
    event.Set();  // auto-reset: a second set before the wait adds nothing
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));
}

TEST(WinEventTest, SetWakesAWaiterThatHasGoneToSleep) {
    Win_Event event;
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        event.Wait();
        woken = true;
    });
    // Long enough for the waiter to be past its spin and asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(woken.load());
    event.Set();
    waiter.join();
    EXPECT_TRUE(woken.load());
}

// Two threads hand a token back and forth many times; a lost wake-up leaves
// one side waiting for ever, which the timeouts turn into a failure.
TEST(WinEventTest, PingPongLosesNoWakeUp) {
    Win_Event ping;
    Win_Event pong;
    constexpr int kRounds = 20000;
    std::atomic<int> lost{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(5000)) ++lost;
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        if (!pong.Wait(5000)) ++lost;
        // Now and then let the other side fall asleep before the next set.
        if (i % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    other.join();
    EXPECT_EQ(lost.load(), 0);
}

TEST(WinCriticalSectionTest, ExcludesOtherThreadsAndAllowsReentry) {
    Win_CriticalSection section;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            Win_CriticalSection::Hold outer(section);
            Win_CriticalSection::Hold inner(section);  // the holder may enter again
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}

}  // namespace
