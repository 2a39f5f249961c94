/*
 * Reads the system's wall clock and runs callbacks after a time: repeatedly from a QTimer, or once
 * from a timerfd that also counts time spent suspended. Starting either kind hands back a
 * subscription that owns its timer, so destroying the subscription cancels the callback. Both
 * kinds deliver through the Qt event loop of the thread that created them, so nothing runs until
 * that loop does.
 */
#include "adapters/clock/qt_clock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kestrelwick {

Instant SystemWallClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Instant{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9};
}

namespace {

class TimerSubscription final : public Subscription {
public:
    TimerSubscription(std::chrono::milliseconds interval, std::function<void()> action) {
        timer_.setTimerType(Qt::CoarseTimer);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, std::move(action));
        timer_.start();
    }

private:
    QTimer timer_;
};

class BootTimeSubscription final : public Subscription {
public:
    BootTimeSubscription(std::chrono::milliseconds delay, std::function<void()> action)
        : action_(std::move(action)) {
        fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0) {
            // No timer to be had: end the wait at once rather than never.
            QTimer::singleShot(0, &guard_, [this] { fire(); });
            return;
        }
        itimerspec timeout{};
        timeout.it_value.tv_sec = delay.count() / 1000;
        // Whole seconds are split off because tv_nsec must stay below one billion: 1500 ms gives
        // tv_sec 1 and tv_nsec 500000000.
        timeout.it_value.tv_nsec = (delay.count() % 1000) * 1000000;
        // An all-zero it_value disarms a timerfd, so a delay of 0 would never end; one nanosecond
        // makes it expire at once.
        if (timeout.it_value.tv_sec == 0 && timeout.it_value.tv_nsec == 0) timeout.it_value.tv_nsec = 1;
        if (timerfd_settime(fd_, 0, &timeout, nullptr) != 0) {
            QTimer::singleShot(0, &guard_, [this] { fire(); });
            return;
        }
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, &guard_);
        QObject::connect(notifier_, &QSocketNotifier::activated, &guard_, [this] {
            std::uint64_t expirations = 0;
            // EAGAIN means a wake-up without an expiry, so the wait goes on. Any other read error
            // falls through and ends it.
            if (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EAGAIN) return;
            fire();
        });
    }

    ~BootTimeSubscription() override {
        // The notifier goes first, so it never watches a closed descriptor. Deleting it also takes
        // it out of guard_, its parent, which therefore does not delete it again.
        delete notifier_;
        if (fd_ >= 0) ::close(fd_);
    }

private:
    void fire() {
        if (notifier_) notifier_->setEnabled(false);
        // The action is taken out before it is called, so it runs at most once however often
        // fire() is reached.
        if (auto action = std::exchange(action_, nullptr)) action();
    }

    QObject guard_;
    QSocketNotifier* notifier_ = nullptr;
    int fd_ = -1;
    std::function<void()> action_;
};

}  // namespace

std::unique_ptr<Subscription> QtTicker::start(std::chrono::milliseconds interval,
                                              std::function<void()> action) {
    return std::make_unique<TimerSubscription>(interval, std::move(action));
}

std::unique_ptr<Subscription> BootTimeDelay::after(std::chrono::milliseconds delay,
                                                   std::function<void()> action) {
    return std::make_unique<BootTimeSubscription>(delay, std::move(action));
}

}  // namespace kestrelwick
