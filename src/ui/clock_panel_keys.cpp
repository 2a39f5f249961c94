// The panel from the keyboard: the Tab order, the keys of the search results, Return on buttons,
// and text typed anywhere going to the add field.
#include "ui/clock_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/accessibility.h"
#include "ui/clock_row.h"
#include "ui/icon_button.h"

namespace kestrelwick {

void ClockPanel::updateTabOrder() {
    orderChanged_ = false;
    std::vector<QWidget*> chain;
    for (ClockRow* row : zoneRows()) {
        for (QWidget* w : row->focusOrder()) chain.push_back(w);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{nowButton_, copyButton_, backButton_, slider_,
                                                      forwardButton_, suitableButton_, addField_})
        chain.push_back(w);
    for (auto& [id, widget] : results_) chain.push_back(widget);
    chain.push_back(loginBox_);
    chain.push_back(quitButton_);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

bool ClockPanel::placeInTabOrder(const std::vector<std::size_t>& rows) {
    // Each after the nearest row above it that has its buttons; the first row has them from the
    // first time the rows are shown, so only a new first row has none above it.
    for (const std::size_t i : rows) {
        std::size_t above = i;
        while (above > 0 && !rowsOrder_[above - 1]->button(ClockRow::Button::Star)) --above;
        if (above == 0) return false;
        QWidget* previous = rowsOrder_[above - 1]->focusOrder().back();
        for (QWidget* w : rowsOrder_[i]->focusOrder()) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    return true;
}

bool ClockPanel::resultKey(QWidget* result, int key) {
    auto it = std::find_if(results_.begin(), results_.end(), [result](const auto& r) { return r.second == result; });
    if (it == results_.end()) return false;
    switch (key) {
        case Qt::Key_Up:
            (it == results_.begin() ? static_cast<QWidget*>(addField_) : std::prev(it)->second)
                ->setFocus(Qt::BacktabFocusReason);
            return true;
        case Qt::Key_Down:
            if (std::next(it) != results_.end()) std::next(it)->second->setFocus(Qt::TabFocusReason);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const std::string id = it->first;
            addField_->setFocus(Qt::OtherFocusReason);  // the results are about to go
            chooseSearchResult(id);
            return true;
        }
        default: return false;
    }
}

namespace {

// Whether `key` types text: a printable character other than a space (which presses the focused
// button), without Ctrl, Alt or Meta (shortcuts).
bool typesText(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

}  // namespace

void ClockPanel::keyPressEvent(QKeyEvent* event) {
    // Text typed where nothing takes it (the panel opens with the focus on its first button, and
    // buttons, the slider and the box pass letters on) goes to the add field, as if it had been
    // clicked first: open, then type a city.
    if (typesText(*event) && addField_->isVisible() && addField_->isEnabled()) {
        addField_->setFocus(Qt::OtherFocusReason);
        QCoreApplication::sendEvent(addField_, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ClockPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && watched == rowsHost_) {
        fitHeight();

    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~(Qt::KeypadModifier)) return QWidget::eventFilter(watched, event);
        if (watched == addField_ && key->key() == Qt::Key_Down && !results_.empty()) {
            results_.front().second->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (watched != addField_ && resultKey(static_cast<QWidget*>(watched), key->key())) return true;
        if (pressesOnReturn(watched, event)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrelwick
