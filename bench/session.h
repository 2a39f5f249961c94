#pragma once
// A waiting loop for the measuring programs: runs Qt's events (D-Bus) and reads the X observer,
// with a resolution of about a millisecond.

#include <QCoreApplication>

#include <functional>

#include "window_observer.h"

namespace kestrelwick::bench {

inline bool waitUntil(WindowObserver& observer, const std::function<bool()>& done, int timeoutMs) {
    const std::int64_t end = nowNs() + std::int64_t{timeoutMs} * 1'000'000;
    while (!done()) {
        if (nowNs() >= end) return false;
        QCoreApplication::processEvents();
        observer.pump(1);
    }
    return true;
}

inline void waitFor(WindowObserver& observer, int ms) {
    const std::int64_t end = nowNs() + std::int64_t{ms} * 1'000'000;
    waitUntil(observer, [end] { return nowNs() >= end; }, ms + 1000);
}

// Waits for a window to be mapped after event index `from`, then for its drawing to stop for
// quietMs: the last drawing before that quiet is the window's last paint.
inline Appearance waitForSettledWindow(WindowObserver& observer, std::size_t from, int quietMs, int timeoutMs) {
    const std::int64_t quiet = std::int64_t{quietMs} * 1'000'000;
    Appearance a;
    waitUntil(observer,
              [&] {
                  a = appearanceSince(observer, from);
                  if (!a.mapped) return false;
                  const std::int64_t last = a.drawn ? a.lastDrawnNs : a.mappedNs;
                  return a.drawn && nowNs() - last >= quiet;
              },
              timeoutMs);
    return a;
}

}  // namespace kestrelwick::bench
