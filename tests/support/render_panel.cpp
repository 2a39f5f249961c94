// Renders the panel offscreen to PNG files at fixed instants: a few zones in a light and a dark
// palette, 24 zones on a small screen, where the rows scroll, and the week before North America
// changes its clocks: render_panel OUTPUT_DIRECTORY
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"

using namespace kestrelwick;

namespace {

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9e));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    QtTextService text;
    QtZoneDatabase zones(text, {.currentZoneID = [] { return std::string("America/Los_Angeles"); }});
    testing::FakeClock clock(1768338420);  // Tue 2026-01-13 13:07 PST
    testing::FakeTicker ticker;
    testing::FakeZoneChanges changes;
    testing::MemorySettings settings;
    settings.values["zoneIDs"] = std::vector<std::string>{"America/New_York", "Europe/London",
                                                          "Asia/Kolkata", "Asia/Tokyo"};
    settings.values["menuBarZoneID"] = std::string("Europe/London");
    settings.values["zoneLabels"] = StringMap{{"Europe/London", "Acme Ltd"}};
    ClockStore store({clock, ticker, changes, settings, zones});
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;

    const std::pair<const char*, QPalette> themes[] = {
        {"panel-light.png", QApplication::style()->standardPalette()}, {"panel-dark.png", darkPalette()}};
    for (const auto& [name, palette] : themes) {
        QApplication::setPalette(palette);
        ClockPanel panel(store, {text, clipboard, delay, login, [] {}});
        panel.setSearch(QStringLiteral("syd"));
        panel.setSteps(0);
        panel.refresh();
        panel.show();
        QCoreApplication::processEvents();
        panel.refresh();
        const QPixmap pixmap = panel.grab();
        if (!pixmap.save(out + u'/' + QString::fromLatin1(name))) return 1;
    }

    // 24 zones on a 1024 x 600 screen with a 32-pixel panel: the panel takes the 568 pixels left
    // and the rows below the user's own scroll.
    QApplication::setPalette(QApplication::style()->standardPalette());
    settings.values["zoneIDs"] = std::vector<std::string>{
        "America/New_York", "Europe/London", "Asia/Kolkata", "Asia/Tokyo", "Australia/Sydney", "Europe/Paris",
        "Europe/Berlin", "America/Chicago", "America/Denver", "America/Sao_Paulo", "Africa/Lagos",
        "Africa/Johannesburg", "Asia/Dubai", "Asia/Singapore", "Asia/Shanghai", "Asia/Seoul",
        "Pacific/Auckland", "America/Mexico_City", "America/Toronto", "Europe/Madrid", "Europe/Istanbul",
        "Asia/Jakarta", "Asia/Karachi", "Pacific/Honolulu"};
    ClockStore many({clock, ticker, changes, settings, zones});
    ClockPanel panel(many, {text, clipboard, delay, login, [] {}});
    panel.setAvailableHeight(600 - 32);
    panel.show();
    QCoreApplication::processEvents();
    panel.refresh();
    QCoreApplication::processEvents();
    if (!panel.grab().save(out + QStringLiteral("/panel-small-screen.png"))) return 1;

    // Thursday before North America's clocks go forward (Sun, Mar 8 2026), Europe's three weeks
    // later: the user's row, New York's and Chicago's say so, London's does not.
    testing::FakeClock march(1772744820);  // Thu 2026-03-05 13:07 PST
    settings.values["zoneIDs"] = std::vector<std::string>{"America/New_York", "Europe/London", "America/Chicago"};
    ClockStore beforeTheChange({march, ticker, changes, settings, zones});
    ClockPanel changing(beforeTheChange, {text, clipboard, delay, login, [] {}});
    changing.show();
    QCoreApplication::processEvents();
    changing.refresh();
    QCoreApplication::processEvents();
    if (!changing.grab().save(out + QStringLiteral("/panel-clock-change.png"))) return 1;
    return 0;
}
