#include "ui/panel_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ui/clock_panel.h"

namespace kestrelwick {

namespace {
constexpr int gap = 6;
constexpr qint64 reopenGuardMs = 300;

// On X11, asks the window manager to leave the popup out of taskbars and pagers, as for a menu.
// Set before every mapping: managers drop the state when a window is withdrawn.
void skipTaskbar(QWidget* window) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;  // Wayland, offscreen
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    // The atoms, asked for together once: an opening then costs no round trip to the server.
    static xcb_connection_t* known = nullptr;
    static xcb_atom_t atoms[3] = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
    if (known != connection) {
        const char* names[3] = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE"};
        xcb_intern_atom_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
        for (int i = 0; i < 3; ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(reply);
        }
        known = connection;
    }
    if (atoms[2] == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), atoms[2],
                        XCB_ATOM_ATOM, 32, 2, atoms);
}
xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;  // Wayland, offscreen
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // Made if no client named it yet, so the answer holds for docks that start later.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    return found;
}

// The struts of the docks on the X server, in device pixels: of the root's children (no window
// manager) and of the managed clients (a manager that frames docks).
std::vector<Strut> readStruts(xcb_connection_t* connection, xcb_window_t root) {
    // The atoms, asked for once: an opening then costs the windows' and the struts' round trips.
    static xcb_connection_t* known = nullptr;
    static xcb_atom_t partial = XCB_ATOM_NONE, strut = XCB_ATOM_NONE, clients = XCB_ATOM_NONE;
    if (known != connection) {
        partial = internAtom(connection, "_NET_WM_STRUT_PARTIAL");
        strut = internAtom(connection, "_NET_WM_STRUT");
        clients = internAtom(connection, "_NET_CLIENT_LIST");
        known = connection;
    }
    std::vector<Strut> struts;
    if (strut == XCB_ATOM_NONE || partial == XCB_ATOM_NONE) return struts;
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, root);
    const xcb_get_property_cookie_t clientsCookie =
        xcb_get_property(connection, 0, root, clients, XCB_ATOM_WINDOW, 0, 1024);
    std::vector<xcb_window_t> windows;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, treeCookie, nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    if (xcb_get_property_reply_t* list = xcb_get_property_reply(connection, clientsCookie, nullptr)) {
        if (list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            windows.insert(windows.end(), ids, ids + xcb_get_property_value_length(list) / 4);
        }
        std::free(list);
    }
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.emplace_back(xcb_get_property(connection, 0, window, partial, XCB_ATOM_CARDINAL, 0, 12),
                             xcb_get_property(connection, 0, window, strut, XCB_ATOM_CARDINAL, 0, 4));
    auto values = [&](xcb_get_property_cookie_t cookie, int count, std::array<int, 12>& into) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        const bool found = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 * count;
        if (found) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < count; ++i) into[static_cast<size_t>(i)] = static_cast<int>(std::min<uint32_t>(v[i], 1 << 16));
        }
        std::free(reply);
        return found;
    };
    for (const auto& [partialCookie, strutCookie] : cookies) {
        std::array<int, 12> v{};
        const bool isPartial = values(partialCookie, 12, v);
        std::array<int, 12> old{};
        const bool isStrut = values(strutCookie, 4, old);
        if (!isPartial && !isStrut) continue;
        Strut s;
        if (isPartial) {
            s = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
        } else {  // the older property reserves along the whole edge
            constexpr int all = 1 << 16;
            s = {old[0], old[1], old[2], old[3], 0, all, 0, all, 0, all, 0, all};
        }
        struts.push_back(s);
    }
    return struts;
}

// What a popup on `screen` may cover: its work area, and on X11 no more than the docks' struts
// leave of this monitor (the work area the X server publishes spans every monitor).
QRect usableArea(const QScreen* screen) {
    const QRect available = screen->availableGeometry();
    xcb_connection_t* connection = x11Connection();
    if (!connection) return available;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* root = setup ? xcb_setup_roots_iterator(setup).data : nullptr;
    if (!root) return available;
    const std::vector<ScreenScale> screens = screenScales();
    const ScreenScale own{screen->geometry(), screen->devicePixelRatio()};
    const QRect free = fromDevicePixels(
        strutFreeArea(own.device(), QSize(root->width_in_pixels, root->height_in_pixels), readStruts(connection, root->root)),
        screens);
    const QRect both = available & free;
    return both.isValid() ? both : available;
}
}  // namespace

QPoint activationAnchor(QPoint host, QPoint pointer) {
    return {host.x() != 0 ? host.x() : pointer.x(), host.y() != 0 ? host.y() : pointer.y()};
}

namespace {
// Keeps a popup of `size` inside `available`, its top-left corner first where it is too big.
QPoint insideArea(QPoint at, QSize size, QRect available) {
    return {std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())),
            std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()))};
}

int toInt(qreal value) {
    return static_cast<int>(std::clamp<qreal>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The screen a device point is on, else the nearest; the first (the primary) when there are none.
const ScreenScale* screenOf(QPoint device, const std::vector<ScreenScale>& screens) {
    const ScreenScale* best = nullptr;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const ScreenScale& screen : screens) {
        const QRect d = screen.device();
        const qint64 dx = std::max<qint64>({qint64(d.left()) - device.x(), qint64(device.x()) - d.right(), 0});
        const qint64 dy = std::max<qint64>({qint64(d.top()) - device.y(), qint64(device.y()) - d.bottom(), 0});
        if (dx + dy < bestDistance) {
            bestDistance = dx + dy;
            best = &screen;
        }
    }
    return best;
}
}  // namespace

QRect ScreenScale::device() const { return {logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize()}; }

std::vector<ScreenScale> screenScales() {
    std::vector<ScreenScale> scales;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) scales.push_back({primary->geometry(), primary->devicePixelRatio()});
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) scales.push_back({screen->geometry(), screen->devicePixelRatio()});
    return scales;
}

QPoint fromDevicePixels(QPoint device, const std::vector<ScreenScale>& screens) {
    const ScreenScale* screen = screenOf(device, screens);
    if (!screen || screen->ratio <= 0) return device;
    const QPoint origin = screen->logical.topLeft();
    return {toInt(std::round(origin.x() + (qreal(device.x()) - origin.x()) / screen->ratio)),
            toInt(std::round(origin.y() + (qreal(device.y()) - origin.y()) / screen->ratio))};
}

QRect fromDevicePixels(QRect device, const std::vector<ScreenScale>& screens) {
    const ScreenScale* screen = screenOf(device.center(), screens);
    if (!screen || screen->ratio <= 0) return device;
    // Inward: what the area covers in device pixels it covers whole in Qt's.
    const QPointF origin = screen->logical.topLeft();
    const qreal r = screen->ratio;
    const int left = toInt(std::ceil(origin.x() + (device.left() - origin.x()) / r));
    const int top = toInt(std::ceil(origin.y() + (device.top() - origin.y()) / r));
    const int right = toInt(std::floor(origin.x() + (qreal(device.right()) + 1 - origin.x()) / r));
    const int bottom = toInt(std::floor(origin.y() + (qreal(device.bottom()) + 1 - origin.y()) / r));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QPoint toDevicePixels(QPoint logical, const std::vector<ScreenScale>& screens) {
    const ScreenScale* screen = nullptr;
    for (const ScreenScale& s : screens)
        if (s.logical.contains(logical)) screen = &s;
    if (!screen) screen = screens.empty() ? nullptr : &screens.front();
    if (!screen) return logical;
    const QPoint origin = screen->logical.topLeft();
    return {toInt(std::round(origin.x() + (qreal(logical.x()) - origin.x()) * screen->ratio)),
            toInt(std::round(origin.y() + (qreal(logical.y()) - origin.y()) * screen->ratio))};
}

QRect strutFreeArea(QRect monitor, QSize root, const std::vector<Strut>& struts) {
    int left = monitor.left(), top = monitor.top();
    int right = monitor.right() + 1, bottom = monitor.bottom() + 1;  // one past
    // Each strut as the rectangle it reserves along its root edge; where that meets the monitor,
    // the monitor's free part ends there.
    auto overlaps = [&](int start, int end, int low, int high) { return start <= high && end >= low; };
    for (const Strut& s : struts) {
        if (s.left > 0 && overlaps(s.leftStartY, s.leftEndY, monitor.top(), monitor.bottom()) && s.left > monitor.left())
            left = std::max(left, std::min(s.left, monitor.right() + 1));
        if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, monitor.top(), monitor.bottom()) &&
            root.width() - s.right <= monitor.right())
            right = std::min(right, std::max(root.width() - s.right, monitor.left()));
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX, monitor.left(), monitor.right()) && s.top > monitor.top())
            top = std::max(top, std::min(s.top, monitor.bottom() + 1));
        if (s.bottom > 0 && overlaps(s.bottomStartX, s.bottomEndX, monitor.left(), monitor.right()) &&
            root.height() - s.bottom <= monitor.bottom())
            bottom = std::min(bottom, std::max(root.height() - s.bottom, monitor.top()));
    }
    const QRect free(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return free.isValid() ? free : monitor;
}

std::optional<QPoint> activationPoint(QPoint host, std::optional<QPoint> pointer, const std::vector<ScreenScale>& screens) {
    if (host.x() != 0 && host.y() != 0) return fromDevicePixels(host, screens);
    if (!pointer) return std::nullopt;
    return fromDevicePixels(activationAnchor(host, toDevicePixels(*pointer, screens)), screens);
}

std::optional<QPoint> livePointer() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return std::nullopt;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland"))
        return std::nullopt;  // XWayland
    return QCursor::pos();
}

int PopupPlacement::room() const {
    return kept == Kept::Top ? available.bottom() + 1 - edge : edge - available.top();
}

QRect PopupPlacement::geometry(QSize size) const {
    const int left = across == Across::Centre ? x - size.width() / 2 : across == Across::Left ? x : x - size.width();
    const int top = kept == Kept::Top ? edge : edge - size.height();
    return {insideArea({left, top}, size, available), size};
}

PopupPlacement popupPlacement(QPoint anchor, QRect available) {
    // A point from the bus may be anything an int holds: bring it near the area before any
    // arithmetic. Beyond this margin every point ends at the same edge anyway.
    constexpr int margin = 1 << 16;
    const QRect near = available.adjusted(-margin, -margin, margin, margin);
    const int ax = std::clamp(anchor.x(), near.left(), near.right());
    const int ay = std::clamp(anchor.y(), near.top(), near.bottom());
    PopupPlacement placement{.available = available, .across = PopupPlacement::Across::Centre, .x = ax};
    if (ay < available.center().y()) {
        placement.kept = PopupPlacement::Kept::Top;
        placement.edge = std::clamp(ay + gap, available.top(), available.bottom() + 1);
    } else {
        placement.kept = PopupPlacement::Kept::Bottom;
        placement.edge = std::clamp(ay - gap, available.top(), available.bottom() + 1);
    }
    return placement;
}

QPoint popupPosition(QSize size, QPoint anchor, QRect available) {
    return popupPlacement(anchor, available).geometry(size).topLeft();
}

PopupPlacement cornerPlacement(QRect screen, QRect available) {
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    const int left = available.left() - screen.left();
    const int right = screen.right() - available.right();
    using Kept = PopupPlacement::Kept;
    using Across = PopupPlacement::Across;
    const PopupPlacement topRight{available, Kept::Top, available.top(), Across::Right, available.right() + 1};
    const PopupPlacement bottomRight{available, Kept::Bottom, available.bottom() + 1, Across::Right, available.right() + 1};
    const PopupPlacement bottomLeft{available, Kept::Bottom, available.bottom() + 1, Across::Left, available.left()};
    if (bottom > std::max({top, left, right})) return bottomRight;
    if (left > std::max({top, bottom, right})) return bottomLeft;
    if (right > std::max({top, bottom, left})) return bottomRight;
    return topRight;  // nothing reserved: where most trays are
}

QPoint cornerPosition(QSize size, QRect screen, QRect available) {
    return cornerPlacement(screen, available).geometry(size).topLeft();
}

// While the popup is open on X11, every press of a pointer button anywhere, even on the bare root
// window, where no focus moves: XInput 2's raw events, which any number of clients may watch
// and which come during other clients' grabs too. Nothing is watched while the popup is closed.
class OutsideClicks final : public QAbstractNativeEventFilter {
public:
    explicit OutsideClicks(std::function<void()> pressed) : pressed_(std::move(pressed)) {}
    ~OutsideClicks() override { watch(false); }

    void watch(bool on) {
        if (on == watching_) return;
        xcb_connection_t* connection = x11Connection();
        if (!connection || !supported(connection)) return;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const xcb_screen_t* root = setup ? xcb_setup_roots_iterator(setup).data : nullptr;
        if (!root) return;
        select(connection, root->root, on ? rawButtonPressMask : 0);
        watching_ = on;
        if (on) QCoreApplication::instance()->installNativeEventFilter(this);
        else QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!watching_ || type != QByteArrayLiteral("xcb_generic_event_t")) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
        const auto* generic = reinterpret_cast<const RawEvent*>(event);
        // Buttons 1 to 3 and the side ones; 4 to 7 are the wheel's turns.
        if (generic->extension == opcode_ && generic->eventType == rawButtonPress &&
            (generic->detail <= 3 || generic->detail >= 8))
            pressed_();
        return false;  // Qt sees it too
    }

private:
    static constexpr uint16_t rawButtonPress = 15;  // XI_RawButtonPress
    static constexpr uint32_t rawButtonPressMask = 1u << rawButtonPress;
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

    static xcb_extension_t* extension() {
        static xcb_extension_t xinput = {"XInputExtension", 0};
        return &xinput;
    }

    bool supported(xcb_connection_t* connection) {
        if (checked_ == connection) return opcode_ != 0;
        checked_ = connection;
        opcode_ = 0;
        const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension());
        if (!data || !data->present) return false;
        // XIQueryVersion 2.2: raw events reach the root window during other clients' grabs.
        struct {
            uint8_t major, minor;
            uint16_t length;
            uint16_t wantMajor, wantMinor;
        } request{0, 0, 0, 2, 2};
        struct iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        const xcb_protocol_request_t protocol{1, extension(), 47, 0};
        const unsigned sequence = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
        xcb_generic_error_t* error = nullptr;
        auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(connection, sequence, &error));
        std::free(error);
        if (!reply) return false;
        uint16_t major = 0;
        std::memcpy(&major, reply + 8, sizeof major);
        std::free(reply);
        if (major >= 2) opcode_ = data->major_opcode;
        return opcode_ != 0;
    }

    static void select(xcb_connection_t* connection, xcb_window_t window, uint32_t mask) {
        struct {
            uint8_t major, minor;
            uint16_t length;
            uint32_t window;
            uint16_t masks, pad;
            uint16_t device, maskLength;
            uint32_t mask;
        } request{0, 0, 0, window, 1, 0, 1 /* XIAllMasterDevices */, 1, mask};
        struct iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        const xcb_protocol_request_t protocol{1, extension(), 46, 1};  // XISelectEvents
        xcb_send_request(connection, 0, parts + 2, &protocol);
        xcb_flush(connection);
    }

    std::function<void()> pressed_;
    bool watching_ = false;
    xcb_connection_t* checked_ = nullptr;
    uint8_t opcode_ = 0;
};

PanelWindow::PanelWindow(ClockPanel* panel, bool ordinaryWindow, QWidget* parent)
    : QWidget(parent), panel_(panel), ordinary_(ordinaryWindow),
      outsideClicks_(std::make_unique<OutsideClicks>([this] { pointerPressed(QCursor::pos()); })) {
    setObjectName(QStringLiteral("panelWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the panel's size itself, moved and resized at once (fitToPanel).
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(panel_);
    setAttribute(Qt::WA_QuitOnClose, ordinary_);
    setOrdinaryWindow(ordinaryWindow);
    sinceSelfClose_.invalidate();
    // Another application took over (its window, a menu of the shell): the popup goes, as a
    // menu would, even where the window system never moves the focus off it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && activeSinceOpen_) closeUnlessOwnPopup();
    });
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::setOrdinaryWindow(bool ordinary) {
    ordinary_ = ordinary;
    const bool visible = isVisible();
    setWindowFlags(ordinary ? Qt::Window
                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_QuitOnClose, ordinary);
    matchInactiveColours();

    if (visible) show();
}

void PanelWindow::matchInactiveColours() {
    if (ordinary_) {
        // An ordinary window looks inactive behind others, as every window does.
        if (testAttribute(Qt::WA_SetPalette)) setPalette(QPalette());
        return;
    }
    // A popup is active for as long as it is open, as a menu is; but the window system activates
    // it a moment after its first picture. With colours of their own for that moment, every
    // widget would be painted twice at each opening (the highlight changes colour in between).
    QPalette colours = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r != QPalette::NoRole) colours.setBrush(QPalette::Inactive, r, colours.brush(QPalette::Active, r));
    }
    setPalette(colours);
}

void PanelWindow::fitToPanel() {
    const QSize size = layout()->sizeHint();
    if (!size.isValid()) return;
    const QRect target = !ordinary_ && placement_ ? placement_->geometry(size) : QRect(pos(), size);
    if (target == geometry() && minimumSize() == size && maximumSize() == size) return;
    // Loose first, so that the new geometry is not held to the old size; fixed again after, which
    // then changes no size. A popup moves and resizes in the one request.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!ordinary_ && placement_) setGeometry(target);
    else resize(size);  // an ordinary window stays where the window manager put it
    setFixedSize(size);
}

void PanelWindow::open(std::optional<QPoint> anchor) {
    if (anchor && QGuiApplication::screenAt(*anchor)) lastAnchor_ = *anchor;
    // The panel fits the screen it opens on: the one the host's point is on, else the primary.
    QScreen* screen = ordinary_ ? this->screen() : nullptr;
    if (!screen && lastAnchor_) screen = QGuiApplication::screenAt(*lastAnchor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? usableArea(screen) : QRect();  // read once: it may ask the server
    placement_.reset();
    if (!ordinary_ && screen) {
        placement_ = lastAnchor_ && screen == QGuiApplication::screenAt(*lastAnchor_)
                         ? popupPlacement(*lastAnchor_, available)
                         : cornerPlacement(screen->geometry(), available);
    }
    // The rows scroll when the panel would be taller than it may grow from its kept edge.
    if (screen) panel_->setAvailableHeight(placement_ ? placement_->room() : available.height());
    panel_->refresh();
    fitToPanel();
    if (!ordinary_) {
        skipTaskbar(this);
    } else {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    activeSinceOpen_ = false;
    show();
    raise();
    activateWindow();
}

bool PanelWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
        fitToPanel();  // the panel's height changed: results, rows, the editor, the notice
        break;
    case QEvent::Show:
        outsideClicks_->watch(!ordinary_);
        break;
    case QEvent::Hide:
        outsideClicks_->watch(false);
        break;
    default:
        break;
    }
    return handled;
}

void PanelWindow::toggle(std::optional<QPoint> anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    if (sinceSelfClose_.isValid() && sinceSelfClose_.elapsed() < reopenGuardMs) return;
    open(anchor);
}

void PanelWindow::pointerPressed(QPoint at) {
    // A press on the panel or on a menu of its own is the panel's.
    if (ordinary_ || !isVisible() || QApplication::activePopupWidget()) return;
    if (!frameGeometry().contains(at)) closeItself();
}

void PanelWindow::closeItself() {
    sinceSelfClose_.start();
    hide();
}

void PanelWindow::closeUnlessOwnPopup() {
    if (ordinary_ || !isVisible() || isHidden()) return;  // isHidden: being hidden right now
    // Menus and tooltips of the panel itself belong to it.
    QWidget* active = QApplication::activeWindow();
    const bool ownPopup = active && active != this && isAncestorOf(active);
    if (!ownPopup && !QApplication::activePopupWidget()) closeItself();
}

void PanelWindow::changeEvent(QEvent* event) {
    // A new theme reaches the window as its palette changing (its active colours are the
    // application's); the inactive ones then follow.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) &&
        !ordinary_ && !palette().isEqual(QPalette::Active, QPalette::Inactive))
        matchInactiveColours();
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) activeSinceOpen_ = true;
        else closeUnlessOwnPopup();  // a click elsewhere
    }
    QWidget::changeEvent(event);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!ordinary_) {
            closeItself();
        } else if (auto* field = qobject_cast<QLineEdit*>(focusWidget());
                   field && field->objectName() == QStringLiteral("addField")) {
            field->clear();  // the program's only window stays: Escape just empties the field
            panel_->setSearch(QString());
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestrelwick
