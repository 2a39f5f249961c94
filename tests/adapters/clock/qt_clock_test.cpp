/*
 * Runs the Qt delay, ticker and wall clock against real time and the running kernel, without
 * fakes. The delay and the ticker return a handle that keeps the callback alive, so the tests hold
 * it in a local and reset it to cancel. Callbacks are given time to come by waiting in QTest,
 * which keeps the event loop turning.
 */
#include "adapters/clock/qt_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrelwick {
namespace {

TEST(BootTimeDelay, FiresOnceWithoutBlockingAndCanBeCancelled) {
    BootTimeDelay delay;
    int fired = 0, cancelledFired = 0;
    auto first = delay.after(std::chrono::milliseconds(50), [&] { ++fired; });
    auto cancelled = delay.after(std::chrono::milliseconds(50), [&] { ++cancelledFired; });
    cancelled.reset();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
    // The bound is 5 ms under the 50 ms asked for, so rounding between the two timers does not
    // fail the test.
    EXPECT_GE(elapsed.elapsed(), 45);
    // Long enough for a second firing, or the cancelled callback, to show itself.
    QTest::qWait(100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
}

// The clock of each timerfd this process holds, as the kernel reports it.
std::vector<int> timerClocks() {
    std::vector<int> clocks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // With an error_code a failed read gives an empty path instead of throwing, so that
        // descriptor is skipped like one of another kind.
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:[timerfd]") continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            // The prefix is eight characters long, and stoi passes over the blank after it.
            if (line.rfind("clockid:", 0) == 0) clocks.push_back(std::stoi(line.substr(8)));
        }
    }
    return clocks;
}

// The wait goes on through a suspend: its timer counts on CLOCK_BOOTTIME, which keeps counting
// while the computer sleeps (CLOCK_MONOTONIC stops).
TEST(BootTimeDelay, WaitsOnTheClockThatCountsThroughASuspend) {
    BootTimeDelay delay;
    const std::vector<int> before = timerClocks();
    auto waiting = delay.after(std::chrono::hours(1), [] {});
    const std::vector<int> after = timerClocks();
    ASSERT_EQ(after.size(), before.size() + 1);
    // Compared with the count from before, as the process may hold other timers on this clock.
    EXPECT_EQ(std::count(after.begin(), after.end(), CLOCK_BOOTTIME),
              std::count(before.begin(), before.end(), CLOCK_BOOTTIME) + 1);
    waiting.reset();
    EXPECT_EQ(timerClocks().size(), before.size());
}

TEST(QtTicker, RepeatsUntilTheSubscriptionIsGone) {
    QtTicker ticker;
    int ticks = 0;
    auto subscription = ticker.start(std::chrono::milliseconds(10), [&] { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    subscription.reset();
    const int stopped = ticks;
    // Room for about five more ticks at 10 ms each, had the reset not stopped them.
    QTest::qWait(50);
    EXPECT_EQ(ticks, stopped);
}

TEST(SystemWallClock, ReadsTheRealTime) {
    SystemWallClock clock;
    EXPECT_GT(clock.now().seconds, 1.7e9);
}

}  // namespace
}  // namespace kestrelwick
