// The panel's shared drawing parts: icons drawn once and shared, and lines of text that shorten
// themselves only when their text, width or font changed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>

#include "core/time/time_planner.h"
#include "ui/add_field.h"
#include "ui/caption_label.h"
#include "ui/icons.h"
#include "ui/kept_button.h"
#include "ui/qt_text.h"
#include "ui/rows_scroll_bar.h"
#include "ui/style.h"
#include "ui/text_line.h"

namespace kestrelwick {
namespace {

// The colour of the most opaque pixel: what the symbol is drawn in.
QColor inkOf(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > ink.alpha()) ink = image.pixelColor(x, y);
    return ink;
}

// A window that looks the same active or not, as the popup does: which of two windows is active
// then changes no pixel.
void sameWhenInactive(QWidget& window) {
    QPalette colours = window.palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r != QPalette::NoRole) colours.setBrush(QPalette::Inactive, r, colours.brush(QPalette::Active, r));
    }
    window.setPalette(colours);
}

TEST(SymbolIcon, SharedPerSymbolColourAndSizeAndDrawnInEach) {
    const QColor red(200, 0, 0), blue(0, 0, 200);
    const QIcon first = symbolIcon(Symbol::StarFilled, red);
    EXPECT_EQ(symbolIcon(Symbol::StarFilled, red).cacheKey(), first.cacheKey());

    struct Case {
        const char* name;
        Symbol symbol;
        QColor colour;
        int size;
    };
    for (const Case& c : {Case{"another colour", Symbol::StarFilled, blue, 16},
                          Case{"another symbol", Symbol::MinusCircle, red, 16},
                          Case{"another size", Symbol::StarFilled, red, 12}}) {
        SCOPED_TRACE(c.name);
        const QIcon icon = symbolIcon(c.symbol, c.colour, c.size);
        EXPECT_NE(icon.cacheKey(), first.cacheKey());
        EXPECT_EQ(icon.pixmap(c.size, c.size).size(), QSize(c.size, c.size));
        const QColor ink = inkOf(icon, c.size);
        EXPECT_EQ(ink.red(), c.colour.red());
        EXPECT_EQ(ink.blue(), c.colour.blue());
    }
    EXPECT_EQ(inkOf(symbolIcon(Symbol::StarFilled, red), 16).red(), 200);  // the first is still red
}

TEST(TextLine, FollowsTextWidthAndFont) {
    const QString longText = QStringLiteral("Ciudad de México, Mexico City and beyond");
    TextLine line;
    line.setText(longText);
    auto elided = [&](const QString& text, int width) {
        return QFontMetrics(line.font()).elidedText(text, Qt::ElideRight, width);
    };
    const QString narrow = line.shown(80);
    EXPECT_EQ(narrow, elided(longText, 80));
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026)));
    EXPECT_EQ(line.size().width(), QFontMetrics(line.font()).boundingRect(longText).width());

    EXPECT_TRUE(line.setText(QStringLiteral("Tokyo, Japan and more words")));
    EXPECT_FALSE(line.setText(QStringLiteral("Tokyo, Japan and more words")));
    EXPECT_EQ(line.shown(80), elided(QStringLiteral("Tokyo, Japan and more words"), 80));

    line.setText(QStringLiteral("Oslo"));
    EXPECT_EQ(line.shown(80), QStringLiteral("Oslo"));

    line.setText(longText);
    EXPECT_EQ(line.shown(2000), longText);
    EXPECT_EQ(line.shown(80), narrow);
    QFont larger = line.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    line.setFont(larger);
    EXPECT_EQ(line.shown(80), elided(longText, 80));
    EXPECT_LT(line.shown(80).size(), narrow.size());

    line.setText(QStringLiteral("two\nlines\u2028and\u2029more\rhere"));  // one line, as painted
    EXPECT_EQ(line.shown(2000), QStringLiteral("two lines and more here"));

}

// The caption paints what a QLabel of the same text, font, colour and size paints, pixel for
// pixel, as its text, font and colour change; and what it does not paint as a line, QLabel does.
TEST(CaptionLabel, PaintsAsQLabelDoes) {
    QLabel plain;
    CaptionLabel caption;
    for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(style::calloutMedium(QFont()));
    }
    const QString note = QStringLiteral("Next time in working hours for everyone: Tue 9:00 AM, in 17 hrs 30 min");
    struct Case {
        const char* name;
        QString text;
        QColor colour;
        bool enabled = true;
        bool wrap = false;
        int extraHeight = 0;
    };
    for (const Case& c : {Case{"now", qs(plannerHeaderText(0)), QColor(120, 120, 128)},
                          Case{"a step on, accent", qs(plannerHeaderText(1)), QColor(10, 100, 230)},
                          Case{"far on, taller room", qs(plannerHeaderText(TimePlanner::maxSteps - 1)),
                               QColor(10, 100, 230), true, false, 7},
                          Case{"disabled", qs(plannerHeaderText(3)), QColor(120, 120, 128), false},
                          Case{"the same text again", qs(plannerHeaderText(3)), QColor(120, 120, 128)},
                          Case{"a wrapped note", note, QColor(120, 120, 128), true, true, 0},
                          Case{"empty", QString(), QColor(120, 120, 128)}}) {
        SCOPED_TRACE(c.name);
        for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
            label->setText(c.text);
            label->setWordWrap(c.wrap);
            label->setEnabled(c.enabled);
            style::setForeground(label, c.colour);
            const QSize hint = c.wrap ? QSize(180, label->heightForWidth(180)) : label->sizeHint();
            label->resize(hint + QSize(0, c.extraHeight));
        }
        const QImage expected = plain.grab().toImage();
        const QImage painted = caption.grab().toImage();
        ASSERT_EQ(painted.size(), expected.size());
        EXPECT_TRUE(painted == expected);
    }
    // The same text in a larger font is laid out again.
    for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
        label->setText(qs(plannerHeaderText(2)));
        label->setWordWrap(false);
        label->resize(label->sizeHint());
    }
    ASSERT_TRUE(caption.grab().toImage() == plain.grab().toImage());
    for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        label->setFont(larger);
        label->resize(label->sizeHint());
    }
    EXPECT_TRUE(caption.grab().toImage() == plain.grab().toImage());
}

// The add field paints what a QLineEdit paints, pixel for pixel, in a window as it moves,
// resizes, changes colours and placeholder, and takes text and the focus; and while it waits
// empty on whole device pixels, it shows the picture it kept.
TEST(AddField, PaintsAsQLineEditDoes) {
    struct Window {
        QWidget window;
        QLineEdit* field = nullptr;
    };
    Window plain, kept;
    // As in the popup, the window's first control takes the focus when it opens, not the field.
    for (Window* w : {&plain, &kept}) (new QPushButton(QStringLiteral("Now"), &w->window))->move(10, 50);
    plain.field = new QLineEdit(&plain.window);
    kept.field = new AddField(&kept.window);
    const QString placeholder = QStringLiteral("Add a city or zone (London, Tokyo, EST\u2026)");
    for (Window* w : {&plain, &kept}) {
        w->window.resize(320, 80);
        w->field->setPlaceholderText(placeholder);
        w->field->setGeometry(10, 10, 280, w->field->sizeHint().height());
        sameWhenInactive(w->window);
        w->window.show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.window));
    auto same = [&] { return kept.window.grab().toImage() == plain.window.grab().toImage(); };
    auto* field = static_cast<AddField*>(kept.field);
    const bool wholePixels = qFuzzyCompare(kept.window.devicePixelRatioF(), std::round(kept.window.devicePixelRatioF()));

    struct Step {
        const char* name;
        std::function<void(QLineEdit&)> change;
        bool keeps;  // whether the field shows a kept picture after it, at whole-number scales
        bool compared = true;
    };
    const QColor dark(0x20, 0x20, 0x24), light(0xF0, 0xF0, 0xF0);
    for (const Step& step : {
             Step{"waiting", [](QLineEdit&) {}, true},
             Step{"moved by one", [](QLineEdit& f) { f.move(11, 11); }, true},
             Step{"wider", [](QLineEdit& f) { f.resize(f.width() + 25, f.height()); }, true},
             Step{"another placeholder",
                  [](QLineEdit& f) { f.setPlaceholderText(QStringLiteral("Search")); }, true},
             Step{"dark colours",
                  [&](QLineEdit& f) {
                      for (QWidget* w : {static_cast<QWidget*>(&f), f.window()}) {
                          QPalette p = w->palette();
                          p.setColor(QPalette::Window, dark);
                          p.setColor(QPalette::Base, dark.lighter(130));
                          p.setColor(QPalette::PlaceholderText, light.darker(150));
                          w->setPalette(p);
                      }
                  },
                  true},
             Step{"disabled", [](QLineEdit& f) { f.setEnabled(false); }, true},
             Step{"enabled again", [](QLineEdit& f) { f.setEnabled(true); }, true},
             Step{"some text", [](QLineEdit& f) { f.setText(QStringLiteral("Tok")); }, false},
             // Only one window has the focus, and its cursor blinks: the field paints itself.
             Step{"the focus, empty",
                  [](QLineEdit& f) {
                      f.clear();
                      f.window()->activateWindow();
                      f.setFocus();
                      QVERIFY(QTest::qWaitForWindowActive(f.window()));
                  },
                  false, false},
             Step{"the focus gone", [](QLineEdit& f) { f.clearFocus(); }, true},
         }) {
        SCOPED_TRACE(step.name);
        for (Window* w : {&plain, &kept}) {
            step.change(*w->field);
            sameWhenInactive(w->window);
        }
        kept.window.grab();  // the first paint after a change is QLineEdit's; the picture comes after
        QCoreApplication::processEvents();
        if (step.compared) {
            EXPECT_TRUE(same());
        } else {
            kept.window.grab();
        }
        if (wholePixels) {
            EXPECT_EQ(field->showedKeptPicture(), step.keeps);
        }
    }
}

// A widget with a status dot, painted through paintDot or drawn in place, as rows drew it.
class DotWidget final : public QWidget {
public:
    DotWidget(QWidget* parent, bool shared) : QWidget(parent), shared_(shared) { resize(20, 20); }
    QColor colour = Qt::green;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect dot(3, 5, 8, 8);
        if (shared_) {
            paintDot(painter, *this, dot, colour);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(dot);
    }

private:
    bool shared_;
};

// The shared dot is the dot drawn in its place, pixel for pixel, wherever it lies and over
// whatever background.
TEST(Dot, PaintsAsDrawnInPlace) {
    QWidget drawn, shared;
    auto* inPlace = new DotWidget(&drawn, false);
    auto* fromPicture = new DotWidget(&shared, true);
    for (QWidget* w : {&drawn, &shared}) {
        w->resize(60, 40);
        w->show();
    }
    struct Case {
        const char* name;
        QPoint at;
        QColor colour, background;
    };
    for (const Case& c : {Case{"working hours", {10, 10}, QColor(0x34, 0xC7, 0x59), QColor(0xEF, 0xEF, 0xEF)},
                          Case{"moved by one", {11, 11}, QColor(0x34, 0xC7, 0x59), QColor(0xEF, 0xEF, 0xEF)},
                          Case{"across only", {11, 10}, QColor(0xFF, 0x95, 0x00), QColor(0xEF, 0xEF, 0xEF)},
                          Case{"dark", {13, 7}, QColor(0x8E, 0x8E, 0x93), QColor(0x20, 0x20, 0x24)}}) {
        SCOPED_TRACE(c.name);
        for (DotWidget* d : {inPlace, fromPicture}) {
            d->move(c.at);
            d->colour = c.colour;
            QPalette colours = d->window()->palette();
            colours.setColor(QPalette::Window, c.background);
            d->window()->setPalette(colours);
        }
        EXPECT_TRUE(shared.grab().toImage() == drawn.grab().toImage());
    }
}

// The rows' scroll bar shows what QScrollBar paints, kept or not, wherever it lies.
TEST(RowsScrollBar, PaintsAsQScrollBarDoes) {
    QWidget plainWindow, keptWindow;
    auto* plain = new QScrollBar(Qt::Vertical, &plainWindow);
    auto* kept = new RowsScrollBar(&keptWindow);
    for (QScrollBar* bar : {plain, static_cast<QScrollBar*>(kept)}) {
        bar->window()->resize(60, 240);
        bar->setRange(0, 500);
        bar->setPageStep(120);
        bar->resize(bar->sizeHint().width(), 200);
        sameWhenInactive(*bar->window());
        bar->window()->show();
    }
    for (const QPoint at : {QPoint(10, 10), QPoint(11, 11), QPoint(13, 10)}) {
        for (QScrollBar* bar : {plain, static_cast<QScrollBar*>(kept)}) {
            bar->move(at);
            bar->setValue(at.x() * 7);
        }
        SCOPED_TRACE(at.x());
        keptWindow.grab();  // makes its picture
        EXPECT_TRUE(keptWindow.grab().toImage() == plainWindow.grab().toImage());
    }
}

// The popup's push buttons, check box and tool button paint what Qt's own do, kept or not, as
// they move, change text, check, turn disabled and take the focus; at rest on whole device
// pixels they show their kept picture.
TEST(KeptButton, PaintsAsQtsButtonDoes) {
    struct Pair {
        explicit Pair(const char* n) : name(n) {}
        const char* name;
        QWidget plainWindow, keptWindow;
        QAbstractButton* plain = nullptr;
        QAbstractButton* kept = nullptr;
    };
    Pair push("push button"), check("check box"), tool("tool button");
    push.plain = new QPushButton(QStringLiteral("Quit"), &push.plainWindow);
    push.kept = new KeptButton<QPushButton>(QStringLiteral("Quit"), &push.keptWindow);
    check.plain = new QCheckBox(QStringLiteral("Open at login"), &check.plainWindow);
    check.kept = new KeptButton<QCheckBox>(QStringLiteral("Open at login"), &check.keptWindow);
    tool.plain = new QToolButton(&tool.plainWindow);
    tool.kept = new KeptButton<QToolButton>(&tool.keptWindow);
    const QIcon copy = symbolIcon(Symbol::Copy, QColor(60, 60, 60), 14);
    for (QToolButton* b : {static_cast<QToolButton*>(tool.plain), static_cast<QToolButton*>(tool.kept)}) {
        b->setText(QStringLiteral("Copy"));
        b->setIcon(copy);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    const bool wholePixels = qFuzzyCompare(push.keptWindow.devicePixelRatioF(), std::round(push.keptWindow.devicePixelRatioF()));
    for (Pair* p : {&push, &check, &tool}) {
        SCOPED_TRACE(p->name);
        for (QAbstractButton* b : {p->plain, p->kept}) {
            // The window's first control takes the focus when it opens, as in the popup.
            auto* first = new QPushButton(QStringLiteral("Now"), b->window());
            first->move(10, 50);
            first->setFocus();
            b->window()->resize(200, 90);
            b->setCheckable(true);
            b->move(10, 10);
            b->resize(b->sizeHint());
            sameWhenInactive(*b->window());
            b->window()->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&p->keptWindow));
        struct Step {
            const char* name;
            std::function<void(QAbstractButton&)> change;
            bool keeps;
        };
        for (const Step& step : {Step{"at rest", [](QAbstractButton&) {}, true},
                                 Step{"moved by one", [](QAbstractButton& b) { b.move(11, 11); }, true},
                                 Step{"checked", [](QAbstractButton& b) { b.setChecked(true); }, true},
                                 Step{"another text",
                                      [](QAbstractButton& b) {
                                          b.setText(QStringLiteral("Quit now"));
                                          b.resize(b.sizeHint());
                                      },
                                      true},
                                 Step{"disabled", [](QAbstractButton& b) { b.setEnabled(false); }, true},
                                 Step{"enabled", [](QAbstractButton& b) { b.setEnabled(true); }, true},
                                 Step{"pressed", [](QAbstractButton& b) { b.setDown(true); }, false},
                                 Step{"let go", [](QAbstractButton& b) { b.setDown(false); }, true}}) {
            SCOPED_TRACE(step.name);
            for (QAbstractButton* b : {p->plain, p->kept}) step.change(*b);
            p->keptWindow.grab();  // the first paint after a change is Qt's; the picture comes after
            QCoreApplication::processEvents();
            EXPECT_TRUE(p->keptWindow.grab().toImage() == p->plainWindow.grab().toImage());
            const bool kept = p == &push    ? static_cast<KeptButton<QPushButton>*>(p->kept)->showedKeptPicture()
                              : p == &check ? static_cast<KeptButton<QCheckBox>*>(p->kept)->showedKeptPicture()
                                            : static_cast<KeptButton<QToolButton>*>(p->kept)->showedKeptPicture();
            if (wholePixels) {
                EXPECT_EQ(kept, step.keeps);
            }
        }
    }
}

}  // namespace
}  // namespace kestrelwick
