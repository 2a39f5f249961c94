#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <memory>
#include <optional>

#include "model/clock_store.h"
#include "ui/clock_panel.h"

class QSystemTrayIcon;
class QMenu;

namespace kestrelwick {

class PanelWindow;
class StatusNotifierItem;

// Everything the program reaches the system through; made once in main().
struct AppServices {
    ClockEnvironment clock;
    const TextService& text;
    Clipboard& clipboard;
    ContinuousDelay& delay;
    LoginItemService& loginItem;
};

// The application: the one ClockStore, the tray item showing its menu-bar title, and the panel.
// The tray item is our StatusNotifierItem when a watcher is there (or appears, even later); Qt's
// tray icon when the desktop has only an XEmbed tray; else the panel is an ordinary window.
class KestrelwickApp final : public QObject {
    Q_OBJECT
public:
    enum class Presence { Waiting, StatusNotifier, TrayIcon, Window };

    struct Options {
        // How long to wait for a watcher before falling back; a panel may start after us.
        int watcherWaitMilliseconds = 3000;
    };

    KestrelwickApp(AppServices services, Options options);
    ~KestrelwickApp() override;

    void start();

    ClockStore& store() { return store_; }
    Presence presence() const { return presence_; }
    StatusNotifierItem* statusItem() const { return item_.get(); }
    PanelWindow* panelWindow() const { return window_.get(); }
    bool isPanelOpen() const;

    void togglePanel(std::optional<QPoint> anchor = std::nullopt);
    void quit();

    // The label and the widest text it may take.
    static QString labelGuide(const ClockStore& store);

private:
    void scheduleLabelUpdate();
    void updateLabel();
    void fallBack();
    void useStatusNotifier();
    PanelWindow& window();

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
