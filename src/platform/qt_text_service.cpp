/*
 * Converts UTF-8 to QString, lets Qt's Unicode rules change case or find character boundaries, and
 * returns UTF-8 or a count.
 */
#include "platform/qt_text_service.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace kestrelwick {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string QtTextService::uppercased(std::string_view text) const {
    return fromUtf8(text).toUpper().toStdString();
}

std::size_t QtTextService::characterCount(std::string_view text) const {
    const QString string = fromUtf8(text);
    if (string.isEmpty()) return 0;
    // Counts what a reader sees as one character: "e" followed by a combining accent is one,
    // though it is two code points.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

std::string QtTextService::caseFolded(std::string_view text) const {
    return fromUtf8(text).toCaseFolded().toStdString();
}

}  // namespace kestrelwick
