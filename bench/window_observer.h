#pragma once
// Watches an X display from outside, as another client: top-level windows being mapped and
// unmapped, and every drawing into them (the Damage extension), each stamped when it arrives.
// This sees what the user sees: a window is drawn when its pixels reach the server, whatever the
// program believes about its own painting.

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace kestrelwick::bench {

// Monotonic time in nanoseconds.
std::int64_t nowNs();

class WindowObserver {
public:
    struct Event {
        enum class Kind { Mapped, Unmapped, Drawn };
        Kind kind;
        std::int64_t atNs;
        std::uint32_t window;
        QRect area;  // what was drawn, in the window's coordinates
    };

    WindowObserver() = default;
    ~WindowObserver();
    WindowObserver(const WindowObserver&) = delete;
    WindowObserver& operator=(const WindowObserver&) = delete;

    // Connects to $DISPLAY; false (with a message on stderr) when that fails or the server has no
    // Damage extension.
    bool open();

    // Reads what has arrived, waiting at most waitMs for the first of it.
    void pump(int waitMs);

    // A window's size as the server has it; empty when it has none.
    QSize sizeOf(std::uint32_t window);

    // Everything seen so far, oldest first.
    const std::vector<Event>& events() const { return events_; }

private:
    void watch(std::uint32_t window);
    void drain();

    xcb_connection_t* connection_ = nullptr;
    std::uint8_t damageEvent_ = 0;
    std::vector<std::uint32_t> watched_;
    std::vector<Event> events_;
};

// When a window showed up and when its last drawing arrived, from the events after index `from`.
struct Appearance {
    bool mapped = false;
    bool drawn = false;
    std::int64_t mappedNs = 0;
    std::int64_t lastDrawnNs = 0;
    int draws = 0;
};
Appearance appearanceSince(const WindowObserver& observer, std::size_t from);

}  // namespace kestrelwick::bench
