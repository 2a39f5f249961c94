#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ports/instant.h"

namespace kestrelwick {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual Instant now() const = 0;
};

// Something that stops what it stands for when destroyed.
class Subscription {
public:
    virtual ~Subscription() = default;
};

// Calls an action repeatedly on the main thread until the returned subscription is destroyed.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual std::unique_ptr<Subscription> start(std::chrono::milliseconds interval,
                                                std::function<void()> action) = 0;
};

// Calls an action once on the main thread after a span of elapsed time measured on a clock that
// keeps counting while the computer sleeps. Destroying the subscription cancels the call.
class ContinuousDelay {
public:
    virtual ~ContinuousDelay() = default;
    virtual std::unique_ptr<Subscription> after(std::chrono::milliseconds delay,
                                                std::function<void()> action) = 0;
};

// Tells when the system's time zone may have changed.
class ZoneChangeSource {
public:
    virtual ~ZoneChangeSource() = default;
    virtual std::unique_ptr<Subscription> subscribe(std::function<void()> changed) = 0;
};

}  // namespace kestrelwick
