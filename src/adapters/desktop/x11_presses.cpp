/*
 * Calls a callback when a pointer button goes down, using raw XInput events selected on the root
 * window. Watching first checks once that the server has the extension, then selects the events
 * and installs a native event filter. The filter recognises them by the opcode that check stored,
 * and sees them only if the connection is the one Qt reads. Stopping undoes the selection and the
 * filter.
 */
#include "adapters/desktop/x11_presses.h"

#include <QCoreApplication>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestrelwick {

namespace {
constexpr uint16_t rawButtonPress = 15;  // XI_RawButtonPress
constexpr uint32_t rawButtonPressMask = 1u << rawButtonPress;

// Laid over the event's first 20 bytes, so field order and sizes must match the wire; the
// full_sequence that libxcb inserts comes later, at byte 32.
struct RawEvent {  // the start of an XI_RawButtonPress
    uint8_t responseType;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t eventType;
    uint16_t device;
    uint32_t time;
    uint32_t detail;
};

// XInput by hand: the requests are two, and libxcb-xinput is not needed for them.
xcb_extension_t* xinput() {
    // Static because libxcb keeps its data on the extension by this object, and replaces the id 0
    // on first use.
    static xcb_extension_t extension = {"XInputExtension", 0};
    return &extension;
}
}  // namespace

void X11RawPresses::watch(std::function<void()> pressed) {
    pressed_ = std::move(pressed);
    if (watching_ || !supported()) return;
    select(rawButtonPressMask);
    watching_ = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void X11RawPresses::stop() {
    pressed_ = nullptr;
    if (!watching_) return;
    select(0);
    watching_ = false;
    // The destructor can run after the application is gone.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool X11RawPresses::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (!watching_ || type != QByteArrayLiteral("xcb_generic_event_t")) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const RawEvent*>(event);
    // Buttons 1 to 3 and the side ones; 4 to 7 are the wheel's turns.
    if (generic->extension == opcode_ && generic->eventType == rawButtonPress &&
        (generic->detail <= 3 || generic->detail >= 8) && pressed_)
        pressed_();
    return false;  // Qt sees it too
}

bool X11RawPresses::supported() {
    // A failed check is remembered too: opcode_ stays 0 and the server is not asked again.
    if (checked_) return opcode_ != 0;
    checked_ = true;
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, xinput());
    if (!data || !data->present) return false;
    // XIQueryVersion 2.2: raw events reach the root window during other clients' grabs.
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint16_t wantMajor, wantMinor;
    } request{0, 0, 0, 2, 2};
    // libxcb uses the two entries before the one it is given, so the request goes third.
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_protocol_request_t protocol{1, xinput(), 47, 0};
    const unsigned sequence = xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(connection_, sequence, &error));
    std::free(error);
    if (!reply) return false;
    uint16_t major = 0;
    std::memcpy(&major, reply + 8, sizeof major);
    std::free(reply);
    if (major >= 2) opcode_ = data->major_opcode;
    return opcode_ != 0;
}

// Replaces this client's earlier selection for these devices on the root, so a mask of 0 ends it.
// For presses the mask is 1 << 15 = 32768, which fits the one 4-byte word maskLength counts.
void X11RawPresses::select(uint32_t mask) {
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t window;
        uint16_t masks, pad;
        uint16_t device, maskLength;
        uint32_t mask;
    } request{0, 0, 0, root_, 1, 0, 1 /* XIAllMasterDevices */, 1, mask};
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_protocol_request_t protocol{1, xinput(), 46, 1};  // XISelectEvents
    xcb_send_request(connection_, 0, parts + 2, &protocol);
    xcb_flush(connection_);
}

}  // namespace kestrelwick
