/*
 * Lays out two labels in a row inside one button and paints just a highlight behind them, leaving
 * the text to the labels.
 */
#include "ui/result_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/style.h"

namespace kestrelwick {

ResultButton::ResultButton(const QString& city, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("searchResult"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 3);
    city_ = new QLabel(city, this);
    detail_ = new QLabel(this);
    // Plain text shows any markup in a name literally; mouse events pass through the labels so
    // that the button itself gets the clicks.
    for (QLabel* label : {city_, detail_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addWidget(city_);
    layout->addStretch(1);
    layout->addWidget(detail_);
    setAccessibleName(city);
}

void ResultButton::setDetail(const QString& text, const QColor& colour) {
    if (detail_->text() != text) detail_->setText(text);
    style::setForeground(detail_, colour);
}

QSize ResultButton::sizeHint() const { return layout()->sizeHint(); }

void ResultButton::paintEvent(QPaintEvent*) {
    // The base class draws nothing of its own, so a row without focus or pointer keeps its
    // parent's background.
    if (!hasFocus() && !underMouse()) return;
    QPainter painter(this);
    QColor hover = palette().color(QPalette::Highlight);
    hover.setAlphaF(0.15f);
    painter.fillRect(rect(), hover);
}

}  // namespace kestrelwick
