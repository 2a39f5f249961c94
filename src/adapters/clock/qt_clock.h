#pragma once

#include "ports/clock.h"

namespace kestrelwick {

class SystemWallClock final : public WallClock {
public:
    Instant now() const override;
};

// A QTimer on the calling thread's event loop.
class QtTicker final : public Ticker {
public:
    std::unique_ptr<Subscription> start(std::chrono::milliseconds interval,
                                        std::function<void()> action) override;
};

// timerfd on CLOCK_BOOTTIME, watched by a socket notifier: the wait goes on through a suspend
// and never blocks the event loop.
class BootTimeDelay final : public ContinuousDelay {
public:
    std::unique_ptr<Subscription> after(std::chrono::milliseconds delay,
                                        std::function<void()> action) override;
};

}  // namespace kestrelwick
