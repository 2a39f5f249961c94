// The reference for a later open of the panel: a bare Qt window with the panel window's flags
// (a frameless tool window that stays on top) and a size given on the command line, made ahead
// and shown again and again, painting nothing but its background. Commands on standard input:
// "show" and "hide", one a line; it answers "ready" once its window exists.
//
//   ideal_popup WIDTH HEIGHT
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include <cstdio>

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
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        line[n] = 0;
        if (QByteArray(line).startsWith("show")) window.show();
        else if (QByteArray(line).startsWith("hide")) window.hide();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
