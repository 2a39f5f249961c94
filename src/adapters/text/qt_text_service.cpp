#include "adapters/text/qt_text_service.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace kestrelwick {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Most of what people type is ASCII, where every operation is a byte at a time.
bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// In ASCII a grapheme is one byte, except that CR LF is one.
std::size_t asciiCharacterCount(std::string_view text) {
    std::size_t count = text.size();
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i - 1] == '\r' && text[i] == '\n') --count;
    }
    return count;
}

}  // namespace

std::string QtTextService::uppercased(std::string_view text) const {
    if (isAscii(text)) {
        std::string upper(text);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return upper;
    }
    return fromUtf8(text).toUpper().toStdString();
}

std::size_t QtTextService::characterCount(std::string_view text) const {
    if (isAscii(text)) return asciiCharacterCount(text);
    const QString string = fromUtf8(text);
    if (string.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

std::string QtTextService::caseFolded(std::string_view text) const {
    if (isAscii(text)) {
        std::string folded(text);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    // Qt folds each character to one (simple folding), which leaves the dotted capital I
    // (U+0130) as it is. Its full folding is i with a combining dot above; it is folded to a
    // plain i, as Turkish writes the lower case, so that "İstanbul" meets "istanbul" whatever
    // the locale.
    QString string = fromUtf8(text);
    string.replace(QChar(0x0130), QLatin1Char('i'));
    return string.toCaseFolded().toStdString();
}

}  // namespace kestrelwick
