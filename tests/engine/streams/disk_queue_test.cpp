// The disk queue hands the disk out by deadline.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/streams/kiv_disk_queue.h"

namespace {

TEST(DiskQueueTest, TurnsGoByDeadlineEqualDeadlinesKeepTheirOrderAndTheHeadStays) {
    KIV_DiskQueueEntry head, late, early, tie, first;
    ASSERT_TRUE(KIV_DiskQueueInsert(&head, 10.0));
    EXPECT_FALSE(KIV_DiskQueueInsert(&late, 12.0));
    EXPECT_FALSE(KIV_DiskQueueInsert(&early, 11.0));
    EXPECT_FALSE(KIV_DiskQueueInsert(&tie, 11.0));
    EXPECT_FALSE(KIV_DiskQueueInsert(&first, 1.0));  // earlier than the head, but never ahead of it
    EXPECT_EQ(KIV_DiskQueueLength(), 5);

    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread> threads;
    KIV_DiskQueueEntry* waiting[] = {&late, &early, &tie, &first};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            KIV_DiskQueueWaitTurn(waiting[i]);
            {
                std::lock_guard<std::mutex> guard(lock);
                order.push_back(i);
            }
            KIV_DiskQueueLeave(waiting[i]);
        });
    }
    KIV_DiskQueueLeave(&head);
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(KIV_DiskQueueLength(), 0);
}

TEST(DiskQueueTest, LeavingFromTheMiddleKeepsTheRest) {
    KIV_DiskQueueEntry a, b, c;
    KIV_DiskQueueInsert(&a, 0);
    KIV_DiskQueueInsert(&b, 1);
    KIV_DiskQueueInsert(&c, 2);
    KIV_DiskQueueLeave(&b);
    KIV_DiskQueueLeave(&b);  // a second leave changes nothing
    EXPECT_EQ(KIV_DiskQueueLength(), 2);
    KIV_DiskQueueLeave(&a);
    KIV_DiskQueueWaitTurn(&c);  // c is the head now: answers at once
    KIV_DiskQueueLeave(&c);
    EXPECT_EQ(KIV_DiskQueueLength(), 0);
}

}  // namespace
