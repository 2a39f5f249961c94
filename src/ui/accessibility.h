#pragma once

#include <QSlider>

namespace kestrelwick {

class ClockRow;

// Gives assistive technology what the panel's own widgets mean: each clock row is a named group,
// the planner's slider speaks its caption and the window holding the panel is "Kestrelwick
// clocks". Installed once; later calls do nothing.
//
// A row hidden in its place for being out of view is met as a shown row scrolled out of view,
// with its star, pencil and remove buttons; where the row has not made them yet, stand-ins take
// their place, which answer and act as the buttons would.
void installAccessibility();

// The stand-ins for `row`'s buttons go, and assistive technology is told: for a row that has
// just made its own buttons, and for a row that goes.
void dropButtonStandIns(ClockRow* row);

// The planner's slider. It moves in `unitsPerStep` units per step of `minutesPerStep` minutes;
// assistive technology reads and sets it in minutes and reads `valueText` as its value.
class PlannerSlider final : public QSlider {
    Q_OBJECT
public:
    PlannerSlider(int unitsPerStep, int minutesPerStep, QWidget* parent = nullptr);

    const QString& valueText() const { return valueText_; }
    void setValueText(const QString& text);
    double minutes(int units) const { return static_cast<double>(units) / unitsPerStep_ * minutesPerStep_; }
    int units(double minutes) const;
    int minutesPerStep() const { return minutesPerStep_; }

private:
    int unitsPerStep_;
    int minutesPerStep_;
    QString valueText_;
};

}  // namespace kestrelwick
