#include "adapters/clock/qt_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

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
    EXPECT_GE(elapsed.elapsed(), 45);
    QTest::qWait(100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
}

TEST(QtTicker, RepeatsUntilTheSubscriptionIsGone) {
    QtTicker ticker;
    int ticks = 0;
    auto subscription = ticker.start(std::chrono::milliseconds(10), [&] { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    subscription.reset();
    const int stopped = ticks;
    QTest::qWait(50);
    EXPECT_EQ(ticks, stopped);
}

TEST(SystemWallClock, ReadsTheRealTime) {
    SystemWallClock clock;
    EXPECT_GT(clock.now().seconds, 1.7e9);
}

}  // namespace
}  // namespace kestrelwick
