// The reference for a later open of the panel: a bare Qt window with the panel window's flags
// (a frameless tool window that stays on top) and a size given on the command line, made ahead
// and shown again and again, painting nothing but its background. It is shown and hidden as the
// panel is, by a tray host's Activate call over the session bus (the object /StatusNotifierItem,
// interface org.kde.StatusNotifierItem), so that both are asked the same way. It answers
// "ready NAME" (its unique bus name) once its window exists, and leaves when standard input closes.
//
//   ideal_popup WIDTH HEIGHT
#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include <cstdio>

class Item final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
public:
    explicit Item(QWidget& window) : window_(window) {}
    Q_SCRIPTABLE Q_SLOT void Activate(int, int) { window_.setVisible(!window_.isVisible()); }

private:
    QWidget& window_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: ideal_popup WIDTH HEIGHT\n");
        return 2;
    }
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setFixedSize(args[1].toInt(), args[2].toInt());
    window.move(1920 - window.width() - 8, 30);
    window.winId();  // made ahead, as the panel's window is
    Item item(window);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierItem"), &item, QDBusConnection::ExportScriptableSlots)) {
        std::fprintf(stderr, "ideal_popup: no session bus\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0) app.quit();
    });
    std::printf("ready %s\n", qPrintable(bus.baseService()));
    std::fflush(stdout);
    return app.exec();
}

#include "ideal_popup.moc"
