/*
 * Decides where the popup opens, in Qt's coordinates, from points and areas given in device
 * pixels. hostPointOrPointer() picks the host's point or the pointer by a dock test,
 * activationPoint() fills in unknown coordinates and converts, and popupPlacement() fixes the edge
 * from which geometry() yields a rectangle for a given size; cornerPlacement() serves when there
 * is no point. Dock tests belong before the conversion, since DockAreas is keyed by rectangles in
 * device pixels.
 */
#include "ui/placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ports/window_system.h"

namespace kestrelwick {

namespace {
constexpr int gap = 6;  // between the item and the popup
}  // namespace

QPoint activationAnchor(QPoint host, QPoint pointer) {
    return {host.x() != 0 ? host.x() : pointer.x(), host.y() != 0 ? host.y() : pointer.y()};
}

namespace {
// Keeps a popup of `size` inside `available`, its top-left corner first where it is too big.
QPoint insideArea(QPoint at, QSize size, QRect available) {
    // QRect's right() is the last pixel inside, hence the + 1: in an area 1920 wide from 0, a
    // popup 300 wide starts at 1620 at most. The inner max keeps the upper bound from falling
    // below the lower one for an oversized popup, which std::clamp does not allow.
    return {std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())),
            std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()))};
}

int toInt(qreal value) {
    // Clamped first, because casting a floating-point value outside int's range is undefined.
    return static_cast<int>(std::clamp<qreal>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The screen a device point is on, else the nearest; the first (the primary) when there are none.
const ScreenScale* screenOf(QPoint device, const std::vector<ScreenScale>& screens) {
    // Stays null only for an empty list; otherwise the result points into the caller's vector and
    // lives no longer than it.
    const ScreenScale* best = nullptr;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const ScreenScale& screen : screens) {
        const QRect d = screen.device();
        // Zero on an axis the point lies within; 64 bits, since a host's coordinate may be near
        // either end of int.
        const qint64 dx = std::max<qint64>({qint64(d.left()) - device.x(), qint64(device.x()) - d.right(), 0});
        const qint64 dy = std::max<qint64>({qint64(d.top()) - device.y(), qint64(device.y()) - d.bottom(), 0});
        // Strictly less, so on a tie the earlier screen wins, which is the primary in a list from
        // screenScales().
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
    // With the origin at 1920 and a ratio of 2, device x 2920 becomes 1920 + 1000 / 2 = 2420.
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
    // Worked out one past the last pixel, then stepped back below. At ratio 1.5 from origin 0, a
    // last pixel of 1000 gives 1001 / 1.5 = 667.3, so 667, and the last whole pixel is 666.
    const int right = toInt(std::floor(origin.x() + (qreal(device.right()) + 1 - origin.x()) / r));
    const int bottom = toInt(std::floor(origin.y() + (qreal(device.bottom()) + 1 - origin.y()) / r));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<QPoint> activationPoint(QPoint host, std::optional<QPoint> pointer, const std::vector<ScreenScale>& screens) {
    if (host.x() != 0 && host.y() != 0) return fromDevicePixels(host, screens);
    // One known coordinate is not enough without a pointer, so it is dropped too.
    if (!pointer) return std::nullopt;
    // Merged while both are in device pixels: host (0, 30) and pointer (900, 12) make (900, 30),
    // converted afterwards as one point.
    return fromDevicePixels(activationAnchor(host, *pointer), screens);
}

QPoint hostPointOrPointer(QPoint host, const std::function<std::optional<QPoint>()>& pointer,
                          const std::function<bool(QPoint device)>& onDock) {
    if (onDock(host)) return host;
    const std::optional<QPoint> at = pointer();
    // The pointer replaces both coordinates, even if just one of the host's was off.
    return at && onDock(*at) ? *at : host;
}

std::optional<PixelRect> DockAreas::freeArea(PixelRect monitor) {
    for (const auto& [known, free] : known_)
        if (known == monitor) return free;
    // An empty answer is kept as well, so a monitor the window system says nothing about is not
    // asked for again.
    known_.emplace_back(monitor, windowSystem_.dockFreeArea(monitor));
    return known_.back().second;
}

bool onDock(QPoint device, DockAreas& docks, const std::vector<ScreenScale>& screens) {
    for (const ScreenScale& screen : screens) {
        const QRect d = screen.device();
        if (!d.contains(device)) continue;
        // Built from device() the same way at each call, so that two points on one screen find the
        // same entry in the cache.
        const std::optional<PixelRect> free = docks.freeArea({d.x(), d.y(), d.width(), d.height()});
        return free && !QRect(free->x, free->y, free->width, free->height).contains(device);
    }
    return false;
}

int PopupPlacement::room() const {
    // For an area from y 0 to 1079, a top edge at 36 leaves 1044, and a bottom edge at 1034 leaves
    // 1034.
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
    // x may still lie outside the area; geometry() brings the popup in once its width is known.
    const int ax = std::clamp(anchor.x(), near.left(), near.right());
    const int ay = std::clamp(anchor.y(), near.top(), near.bottom());
    PopupPlacement placement{.available = available, .across = PopupPlacement::Across::Centre, .x = ax};
    if (ay < available.center().y()) {
        placement.kept = PopupPlacement::Kept::Top;
        // A click on a top panel lies above the area: with the area from 32, a click at 16 gives
        // 22, raised to 32, so the popup touches the panel. A click at 30 gives 36.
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
    // The thickness of the strip reserved on each side. Both rectangles must be in the same
    // coordinates.
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    const int left = available.left() - screen.left();
    const int right = screen.right() - available.right();
    using Kept = PopupPlacement::Kept;
    using Across = PopupPlacement::Across;
    const PopupPlacement topRight{available, Kept::Top, available.top(), Across::Right, available.right() + 1};
    const PopupPlacement bottomRight{available, Kept::Bottom, available.bottom() + 1, Across::Right, available.right() + 1};
    const PopupPlacement bottomLeft{available, Kept::Bottom, available.bottom() + 1, Across::Left, available.left()};
    // The comparisons are strict, so sides that tie for the thickest fall through to the top
    // right. A bottom strip of 40 with none elsewhere gives the bottom right.
    if (bottom > std::max({top, left, right})) return bottomRight;
    if (left > std::max({top, bottom, right})) return bottomLeft;
    if (right > std::max({top, bottom, left})) return bottomRight;
    return topRight;  // nothing reserved: where most trays are
}

QPoint cornerPosition(QSize size, QRect screen, QRect available) {
    return cornerPlacement(screen, available).geometry(size).topLeft();
}

}  // namespace kestrelwick
