#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>

#include <array>
#include <cmath>
#include <unordered_map>

#include "ui/clock_panel.h"
#include "ui/clock_row.h"
#include "ui/icon_button.h"

namespace kestrelwick {

namespace {

class SliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(PlannerSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->valueText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->minutes(slider()->value()); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(slider()->units(value.toDouble())); }
    QVariant maximumValue() const override { return slider()->minutes(slider()->maximum()); }
    QVariant minimumValue() const override { return slider()->minutes(slider()->minimum()); }
    QVariant minimumStepSize() const override { return slider()->minutesPerStep(); }

private:
    PlannerSlider* slider() const { return static_cast<PlannerSlider*>(widget()); }
};

using Button = ClockRow::Button;
constexpr std::array<Button, 3> rowButtons = {Button::Star, Button::Pencil, Button::Remove};
constexpr std::size_t index(Button button) { return static_cast<std::size_t>(button); }

// Whether the panel hid `widget` only for being out of view: a row hidden in its place in its
// host's layout, which keeps its height there.
bool hiddenInPlace(const QWidget* widget) {
    if (!widget->isHidden() || !qobject_cast<const ClockRow*>(widget)) return false;
    const QWidget* host = widget->parentWidget();
    return widget->sizePolicy().retainSizeWhenHidden() && host && host->layout() &&
           host->layout()->indexOf(widget) >= 0;
}

// Whether assistive technology meets `widget` as shown: it and everything it is in are shown (a
// row hidden in place counting as shown, as it was when rows out of view were shown and clipped)
// in a window that shows.
bool shownToAssistiveTechnology(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->isWindow()) return w->isVisible();
        if (w->isHidden() && !hiddenInPlace(w)) return false;
    }
    return false;
}

QRect screenRect(const QWidget* widget) {
    if (!shownToAssistiveTechnology(widget)) return {};
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// Scrolls `row` into view, as the panel does for a row the keyboard reaches; the panel shows it
// and makes its buttons as it comes in.
void bringIntoView(ClockRow* row) {
    for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(row, 0, 0);
            return;
        }
    }
}

// The actions of a row's button as Qt gives them for a tool button: toggling a checkable one or
// pressing another, and taking the focus.
QStringList buttonActions(bool checkable, bool enabled) {
    if (!enabled) return {};
    return {checkable ? QAccessibleActionInterface::toggleAction() : QAccessibleActionInterface::pressAction(),
            QAccessibleActionInterface::setFocusAction()};
}

// A row's own star, pencil or remove button, as Qt has a tool button heard, except that it is not
// invisible while its row is hidden in place, and toggling the star does what a click does (the
// store, not the click, decides whether it is checked).
class RowButtonAccessible final : public QAccessibleWidget {
public:
    explicit RowButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (state.invisible && shownToAssistiveTechnology(button())) state.invisible = false;
        if (button()->isCheckable()) state.checkable = true;
        if (button()->isChecked()) state.checked = true;
        if (button()->isDown()) state.pressed = true;
        if (button()->autoRaise()) state.hotTracked = true;
        return state;
    }
    QRect rect() const override { return screenRect(button()); }
    QStringList actionNames() const override {
        return buttonActions(button()->isCheckable(), button()->isEnabled());
    }
    void doAction(const QString& action) override {
        if (!button()->isEnabled()) return;
        if (action == pressAction() || (action == toggleAction() && button()->isCheckable())) {
            button()->click();
        } else if (action == setFocusAction()) {
            if (auto* row = qobject_cast<ClockRow*>(button()->parentWidget())) bringIntoView(row);
            button()->setFocus(Qt::OtherFocusReason);
        }
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

// What pressing a row's button does, for its stand-in: `row`'s stand-ins may go on the way (the row
// makes its own buttons as it comes into view), so nothing here belongs to one.
void pressFor(ClockRow* row, Button which, const QString& action) {
    const QPointer<ClockRow> alive(row);
    if (action == QAccessibleActionInterface::setFocusAction()) {
        bringIntoView(row);
        if (!alive) return;
        row->ensureButtons();  // made already, unless the row could not come into view
        row->button(which)->setFocus(Qt::OtherFocusReason);
        return;
    }
    const bool star = which == Button::Star;
    if (action != QAccessibleActionInterface::pressAction() &&
        !(star && action == QAccessibleActionInterface::toggleAction()))
        return;
    switch (which) {
        case Button::Star: row->showInMenuBar(); break;
        case Button::Pencil:
            // Into view first, so the row makes its buttons as rows in view do, before its editor.
            bringIntoView(row);
            if (alive) row->beginEditing();
            break;
        case Button::Remove: row->removeCity(); break;
    }
}

// One of a row's buttons before the row has made it: heard as the button would be, with the texts
// the row gives it, and doing what it would do. Qt's register of interfaces owns it (it stands for
// no object); dropButtonStandIns() takes it out when the row makes its buttons or goes.
class ButtonStandIn final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonStandIn(ClockRow* row, Button which) : row_(row), which_(which) {}

    ClockRow* row() const { return row_; }
    Button which() const { return which_; }

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent()->window(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(row_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row_->buttonTexts(which_).name;
        if (t == QAccessible::Description) return row_->buttonTexts(which_).description;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }  // it has no place yet
    QAccessible::Role role() const override {
        return which_ == Button::Star ? QAccessible::CheckBox : QAccessible::PushButton;
    }
    QAccessible::State state() const override {
        // As the row's IconButton would be: reached with Tab, lit under the pointer, and the star
        // checkable and checked on the menu-bar zone.
        QAccessible::State state;
        state.invisible = !shownToAssistiveTechnology(row_);
        state.disabled = !row_->isEnabled();
        state.focusable = true;
        state.hotTracked = true;
        if (which_ == Button::Star) {
            state.checkable = true;
            state.checked = row_->isMenuBarZone();
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return buttonActions(which_ == Button::Star, row_->isEnabled()); }
    void doAction(const QString& action) override { pressFor(row_, which_, action); }  // may delete this
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ClockRow* row_;
    Button which_;
};

// The stand-ins handed out for each row, by their ids in Qt's register.
using StandInIds = std::unordered_map<const ClockRow*, std::array<QAccessible::Id, 3>>;
StandInIds& standInIds() {
    static auto* ids = new StandInIds;  // outlives every row
    return *ids;
}

QAccessibleInterface* standInFor(ClockRow* row, Button which) {
    QAccessible::Id& id = standInIds()[row][index(which)];
    if (QAccessibleInterface* made = id ? QAccessible::accessibleInterface(id) : nullptr) return made;
    auto* standIn = new ButtonStandIn(row, which);
    id = QAccessible::registerAccessibleInterface(standIn);
    return standIn;
}

// A clock row: a group named as the row is spoken, holding its buttons (or their stand-ins) and
// its editor once made.
class RowAccessible final : public QAccessibleWidget {
public:
    explicit RowAccessible(ClockRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->spokenName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (state.invisible && shownToAssistiveTechnology(row())) state.invisible = false;
        return state;
    }
    QRect rect() const override { return screenRect(row()); }
    int childCount() const override { return standIns() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int i) const override {
        const int standing = standIns();
        if (i >= 0 && i < standing) return standInFor(row(), rowButtons[static_cast<std::size_t>(i)]);
        return QAccessibleWidget::child(i - standing);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int standing = standIns();
        if (const auto* standIn = dynamic_cast<const ButtonStandIn*>(child))
            return standing > 0 && standIn->row() == row() ? static_cast<int>(index(standIn->which())) : -1;
        const int own = QAccessibleWidget::indexOfChild(child);
        return own < 0 ? -1 : standing + own;
    }

private:
    ClockRow* row() const { return static_cast<ClockRow*>(widget()); }
    // Stand-ins for an added city's three buttons until the row makes them.
    int standIns() const { return !row()->isLocal() && !row()->button(Button::Star) ? 3 : 0; }
};

// The window the panel is shown in: a window named for what it holds, whatever its title (the
// tray's label, which changes every minute).
class PanelWindowAccessible final : public QAccessibleWidget {
public:
    explicit PanelWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Kestrelwick clocks");
        return QAccessibleWidget::text(t);
    }
};

bool holdsPanel(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->isWindow() && !qobject_cast<ClockPanel*>(widget) &&
           widget->findChild<ClockPanel*>(QString(), Qt::FindDirectChildrenOnly);
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
    // Asked for each class of an object from the most derived on, before Qt's own factories:
    // the panel's window is a plain widget, met as one.
    if (key == QLatin1String("QWidget") && holdsPanel(object))
        return new PanelWindowAccessible(static_cast<QWidget*>(object));
    if (key == QLatin1String(ClockRow::staticMetaObject.className()))
        return new RowAccessible(static_cast<ClockRow*>(object));
    if (key == QLatin1String(IconButton::staticMetaObject.className()) &&
        qobject_cast<ClockRow*>(object->parent()))
        return new RowButtonAccessible(static_cast<QToolButton*>(object));
    if (key == QLatin1String(PlannerSlider::staticMetaObject.className()))
        return new SliderAccessible(static_cast<PlannerSlider*>(object));
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void dropButtonStandIns(ClockRow* row) {
    auto& all = standInIds();
    const auto found = all.find(row);
    if (found == all.end()) return;  // none were asked for
    const std::array<QAccessible::Id, 3> ids = found->second;
    all.erase(found);
    for (QAccessible::Id id : ids) {
        QAccessibleInterface* standIn = id ? QAccessible::accessibleInterface(id) : nullptr;
        if (!standIn) continue;
        QAccessibleEvent gone(standIn, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        QAccessible::deleteAccessibleInterface(id);
    }
    // The row's own buttons in their place.
    for (Button which : rowButtons) {
        if (QToolButton* button = row->button(which)) {
            QAccessibleEvent made(button, QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&made);
        }
    }
}

PlannerSlider::PlannerSlider(int unitsPerStep, int minutesPerStep, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), unitsPerStep_(unitsPerStep), minutesPerStep_(minutesPerStep) {
    installAccessibility();
}

int PlannerSlider::units(double minutes) const {
    return static_cast<int>(std::lround(minutes / minutesPerStep_ * unitsPerStep_));
}

void PlannerSlider::setValueText(const QString& text) {
    if (text == valueText_) return;
    valueText_ = text;
    // Screen readers that show no value text still hear it as the description.
    setAccessibleDescription(text);
    QAccessibleValueChangeEvent event(this, minutes(value()));
    QAccessible::updateAccessibility(&event);
}

}  // namespace kestrelwick
