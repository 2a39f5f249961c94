/*
 * Passes each call to Qt's application clipboard in Clipboard mode, leaving the X11 primary
 * selection alone; a QGuiApplication must exist.
 */
#include "adapters/desktop/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrelwick {

void QtClipboard::clear() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

void QtClipboard::setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace kestrelwick
