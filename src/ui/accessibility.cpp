#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <cmath>

#include "ui/clock_panel.h"
#include "ui/clock_row.h"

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

class RowAccessible final : public QAccessibleWidget {
public:
    explicit RowAccessible(ClockRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<ClockRow*>(widget())->spokenName();
        return QAccessibleWidget::text(t);
    }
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
