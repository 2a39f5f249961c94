#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <memory>
#include <optional>

#include "core/store/clock_store.h"
#include "ports/window_system.h"
#include "ui/clock_panel.h"

class QSystemTrayIcon;
class QMenu;

namespace kestrelwick {

class DockAreas;
class PanelWindow;
class StatusNotifierItem;

// Everything the program reaches the system through; made once in main().
struct AppServices {
    ClockEnvironment clock;
    const TextService& text;
    Clipboard& clipboard;
    ContinuousDelay& delay;
    LoginItemService& loginItem;
    WindowSystem& windowSystem;  // the docks, the pointer and presses outside the popup
};

// The application: the one ClockStore, the tray item showing its menu-bar title, and the panel.
// The tray item is our StatusNotifierItem when a watcher is there (or appears, even later); Qt's
// tray icon when the desktop has only an XEmbed tray; else the panel is an ordinary window.
class KestrelwickApp final : public QObject {
    Q_OBJECT
public:
    enum class Presence { Waiting, StatusNotifier, TrayIcon, Window };

    struct Options {
        // How long to wait for a watcher that is not there at start before falling back to Qt's
        // tray icon or the window. Started by hand the user wants the clocks now, so nothing is
        // waited for (a watcher that comes later takes over); started at login the panel is on
        // its way, and a window shown before it would only flash.
        int watcherWaitMilliseconds = 0;
        // How long after the item reaches a tray the popup's window is made, without its rows,
        // so that the first click does not wait for the window, its style and its fonts.
        int prepareMilliseconds = 1000;

        static Options startedByHand() { return {}; }
        static Options startedAtLogin() { return {.watcherWaitMilliseconds = 30000}; }
    };

    KestrelwickApp(AppServices services, Options options);
    ~KestrelwickApp() override;

    void start();

    ClockStore& store() { return store_; }
    Presence presence() const { return presence_; }
    StatusNotifierItem* statusItem() const { return item_.get(); }
    PanelWindow* panelWindow() const { return window_.get(); }
    bool isPanelOpen() const;

    // `docks`: what the activation has read of the docks already, else they are read now.
    void togglePanel(std::optional<QPoint> anchor = std::nullopt, DockAreas* docks = nullptr);
    // The program was started again while running: the clocks are wanted now. Toggles the popup;
    // shows and raises the window when the panel is the program's window.
    void launchedAgain();
    void quit();

    // The label and the widest text it may take.
    static QString labelGuide(const ClockStore& store);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleLabelUpdate();
    void updateLabel();
    void fallBack();
    void useStatusNotifier();
    PanelWindow& window();
    void prepareWindow();

    AppServices services_;
    Options options_;
    ClockStore store_;
    Signal::Connection storeConnection_;
    bool labelPending_ = false;
    QString shownTitle_;
    Presence presence_ = Presence::Waiting;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<PanelWindow> window_;
    QTimer watcherWait_;
};

}  // namespace kestrelwick
