// A loop shared by the calling thread and helpers that join as they start.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/WorkerPool.h"

using namespace orbelune;

TEST(HelpedLoop, EveryItemOnceAndNoParticipantTwiceAtATime) {
    struct Case {
        int helpers, n;
    };
    for (const Case& c : {Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{3, 500}, Case{1, 100}, Case{6, 7}}) {
        SCOPED_TRACE("helpers " + std::to_string(c.helpers) + ", items " + std::to_string(c.n));
        HelpedLoop loop(c.helpers);
        ASSERT_EQ(loop.Helpers(), c.helpers);
        // Several runs on one loop: helpers of an earlier run that start late take nothing of a later one.
        for (int run = 0; run < 3; ++run) {
            std::vector<std::atomic<int>> seen(static_cast<size_t>(c.n));
            std::vector<std::atomic<int>> busy(static_cast<size_t>(c.helpers + 1));
            std::atomic<int> bad{0};
            loop.Run(c.n, [&](int i, int participant) {
                if (participant < 0 || participant > c.helpers) {
                    ++bad;
                    return;
                }
                if (busy[static_cast<size_t>(participant)].exchange(1) != 0) ++bad;
                ++seen[static_cast<size_t>(i)];
                std::this_thread::yield();
                busy[static_cast<size_t>(participant)] = 0;
            });
            EXPECT_EQ(bad.load(), 0);
            for (int i = 0; i < c.n; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
        }
    }
}

TEST(HelpedLoop, AFailureIsRethrownOnceEveryItemHasEnded) {
    HelpedLoop loop(3);
    std::atomic<int> ended{0};
    EXPECT_THROW(loop.Run(64,
                          [&](int i, int) {
                              ++ended;
                              if (i % 10 == 3) throw std::runtime_error("item failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 64);
    // The loop serves again after a failure.
    ended = 0;
    loop.Run(10, [&](int, int) { ++ended; });
    EXPECT_EQ(ended.load(), 10);
}
