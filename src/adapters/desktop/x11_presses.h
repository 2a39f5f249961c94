#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

struct xcb_connection_t;

namespace kestrelwick {

// Every press of a pointer button anywhere, even on the bare root window, where no focus moves:
// XInput 2's raw events, which any number of clients may watch and which come during other
// clients' grabs too. Nothing is selected while nobody watches.
class X11RawPresses final : public QAbstractNativeEventFilter {
public:
    X11RawPresses(xcb_connection_t* connection, std::uint32_t root) : connection_(connection), root_(root) {}
    ~X11RawPresses() override { stop(); }

    void watch(std::function<void()> pressed);
    void stop();

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    bool supported();
    void select(std::uint32_t mask);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::function<void()> pressed_;
    bool watching_ = false;
    bool checked_ = false;
    std::uint8_t opcode_ = 0;  // XInput's, once known to be 2.2 or later
};

}  // namespace kestrelwick
