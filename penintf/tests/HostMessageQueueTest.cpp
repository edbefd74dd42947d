/*
 * Checks that a queue whose host never takes messages keeps only the oldest kCapacity of them and
 * drops the rest, that draining lets posting succeed again, and that take() blocks until another
 * thread posts. Each test opens the queue with a window pointer first, and every message taken
 * back carries that pointer.
 */
#include "HostMessageQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ovintrf::HostMessageQueue;
using std::chrono::milliseconds;

TEST(HostMessageQueue, AHostThatNeverDrainsCostsBoundedMemory)
{
    HostMessageQueue queue;
    int window = 0;
    queue.open(&window);
    // Posts kCapacity pen-down messages and then five pen-up messages. The five extra posts find
    // the queue full and are dropped, so every message taken back is a pen-down one.
    for (std::size_t i = 0; i < HostMessageQueue::kCapacity + 5; ++i)
        queue.post(i < HostMessageQueue::kCapacity ? OVI_MSG_PEN_DOWN : OVI_MSG_PEN_UP);
    OviMessage message{};
    std::size_t taken = 0;
    while (queue.take(message, milliseconds(0))) {
        EXPECT_EQ(message.message, OVI_MSG_PEN_DOWN);  // the oldest are kept
        EXPECT_EQ(message.window, &window);
        ++taken;
    }
    EXPECT_EQ(taken, HostMessageQueue::kCapacity);
    // Drained, it takes messages again.
    queue.post(OVI_MSG_PEN_UP);
    ASSERT_TRUE(queue.take(message, milliseconds(0)));
    EXPECT_STREQ(message.name, "mymsgWM_OVPEN_UP");
}

TEST(HostMessageQueue, TakeWaitsForAMessagePostedByAnotherThread)
{
    HostMessageQueue queue;
    int window = 0;
    queue.open(&window);
    // The post may come before or after take() starts waiting; either way the long timeout only
    // bounds a hang.
    std::thread poster([&queue] { queue.post(OVI_MSG_DEVICE_CONNECTED); });
    OviMessage message{};
    ASSERT_TRUE(queue.take(message, milliseconds(20000)));
    poster.join();
    EXPECT_EQ(message.message, OVI_MSG_DEVICE_CONNECTED);
    EXPECT_STREQ(message.name, "mymsgWM_OVDEVICE_CONNECTED");
}

} // namespace
