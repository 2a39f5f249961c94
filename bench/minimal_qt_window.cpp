// The smallest Qt Widgets window: one label in a window of the panel's width. The measuring
// scripts start it as a reference for what any Qt window costs to appear on this machine.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("A minimal Qt window"));
    window.setMargin(14);
    window.resize(340, 120);
    window.show();
    return app.exec();
}
