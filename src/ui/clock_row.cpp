#include "ui/clock_row.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

#include "core/time/clock_change.h"
#include "core/time/date_format.h"
#include "core/time/zone_comparison.h"
#include "core/zones/zone_labels.h"
#include "ui/accessibility.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/style.h"

namespace kestrelwick {

namespace {

QString statusText(WorkStatus status) {
    switch (status) {
        case WorkStatus::WorkingHours: return QStringLiteral("Working hours");
        case WorkStatus::EarlyOrEvening: return QStringLiteral("Early / evening");
        case WorkStatus::OffHours: return QStringLiteral("Off hours");
        case WorkStatus::Weekend: return QStringLiteral("Weekend");
    }
    return {};
}

const QString dot = QStringLiteral(" \u00B7 ");

// The status as it is spoken, in the row's group name.
QString spokenStatus(WorkStatus status) {
    switch (status) {
        case WorkStatus::WorkingHours: return QStringLiteral("working hours");
        case WorkStatus::EarlyOrEvening: return QStringLiteral("early or evening");
        case WorkStatus::OffHours: return QStringLiteral("off hours");
        case WorkStatus::Weekend: return QStringLiteral("weekend");
    }
    return {};
}

// The row's buttons: a 14-pixel symbol with 3 pixels around it.
constexpr int buttonIcon = 14;
constexpr int buttonExtra = 3;

QToolButton* plainButton(QWidget* parent, const QString& name, const QString& tip) {
    auto* button = new IconButton(name, buttonIcon, buttonExtra, parent);
    button->setToolTip(tip);
    return button;
}

QString pencilTip(bool labelled) {
    return labelled ? QStringLiteral("Change the client name") : QStringLiteral("Set a client name");
}

void setAccessibleTexts(QWidget* widget, const QString& name, const QString& description) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
    if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

// The row's geometry: its margins above and below, the gaps between its columns and between the
// lines of a column, and the status dot's size.
constexpr int rowMargin = 6;
constexpr int columnGap = 10;
constexpr int lineGap = 2;
constexpr int buttonGap = 3;
constexpr int dotSize = 8;

// How tall items of `heights` are, stacked `gap` apart.
int stackedHeight(const std::vector<int>& heights, int gap) {
    int height = gap * std::max(0, static_cast<int>(heights.size()) - 1);
    for (int h : heights) height += h;
    return height;
}

// Tops for items of `heights`, `gap` apart, in a column from `top` that is `height` tall: the
// room the items leave is shared out evenly above, between and below them (the last share
// taking what does not divide).
std::vector<int> columnTops(const std::vector<int>& heights, int top, int height, int gap) {
    const int used = stackedHeight(heights, gap);
    const int share = std::max(0, height - used) / static_cast<int>(heights.size() + 1);
    std::vector<int> tops;
    int y = top + share;
    for (int h : heights) {
        tops.push_back(y);
        y += h + gap + share;
    }
    return tops;
}

}  // namespace

ClockRow::ClockRow(ClockStore& store, bool isLocal, QWidget* parent)
    : QWidget(parent), store_(store), isLocal_(isLocal) {
    setObjectName(isLocal ? QStringLiteral("localRow") : QStringLiteral("zoneRow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);  // hidden while far from view, in its place
    setSizePolicy(policy);
    installAccessibility();
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].line.setFont(partFont(static_cast<Part>(i), font()));
    part(Part::Caption2).visible = !isLocal;
    part(Part::Relation).visible = false;
    part(Part::ClockChange).visible = false;

    applyColours();
}

ClockRow::~ClockRow() { dropButtonStandIns(this); }

bool ClockRow::ensureButtons() {
    if (isLocal_ || star_) return false;
    star_ = plainButton(this, QStringLiteral("starButton"), QStringLiteral("Show this city in the menu bar"));
    star_->setCheckable(true);  // checked on the menu-bar zone; only the store changes that
    pencil_ = plainButton(this, QStringLiteral("pencilButton"), QStringLiteral("Set a client name"));
    remove_ = plainButton(this, QStringLiteral("removeButton"), QStringLiteral("Remove"));
    connect(star_, &QToolButton::clicked, this, &ClockRow::showInMenuBar);
    connect(pencil_, &QToolButton::clicked, this, &ClockRow::beginEditing);
    connect(remove_, &QToolButton::clicked, this, &ClockRow::removeCity);
    const QPalette pal = palette();
    pencil_->setIcon(symbolIcon(Symbol::Pencil, style::secondary(pal)));
    remove_->setIcon(symbolIcon(Symbol::MinusCircle, style::secondary(pal)));
    shownCity_.clear();  // their names and the star's state, from what the row shows
    if (inputs_) applyButtonStates();
    if (isVisible()) {
        for (QToolButton* button : {star_, pencil_, remove_}) button->show();
    }
    geometryChanged();
    layOut();
    dropButtonStandIns(this);
    return true;
}

QToolButton* ClockRow::button(Button button) const {
    switch (button) {
        case Button::Star: return star_;
        case Button::Pencil: return pencil_;
        case Button::Remove: return remove_;
    }
    return nullptr;
}

bool ClockRow::isMenuBarZone() const { return !isLocal_ && inputs_ && store_.menuBarZoneID() == identifier(); }

ClockRow::ButtonTexts ClockRow::buttonTexts(Button button) const {
    const QString name = qs(cityName(identifier()));
    switch (button) {
        case Button::Star:
            return {QStringLiteral("Make %1 the menu-bar zone").arg(name),
                    QStringLiteral("Show %1 in the menu bar").arg(name)};
        case Button::Pencil:
            // Named for what its tooltip says it does, with the city.
            return {pencilTip(clientLabel().has_value()) + QStringLiteral(" for ") + name,
                    QStringLiteral("A client name is shown in place of the city")};
        case Button::Remove:
            return {QStringLiteral("Remove %1").arg(name), QStringLiteral("Remove %1 from the list").arg(name)};
    }
    return {};
}

QFont ClockRow::partFont(Part part, const QFont& base) {
    // Every row asks for the same six fonts of the same base: made once and shared (a copy of a
    // font shares its data), rather than six new fonts for each of hundreds of rows.
    struct Made {
        std::optional<QFont> base;
        std::array<QFont, partCount> fonts;
    };
    static Made* made = [] {
        auto* m = new Made;
        qAddPostRoutine([] { *made = Made(); });  // fonts go with the application
        return m;
    }();
    if (!made->base || !(base == *made->base) || base.resolveMask() != made->base->resolveMask()) {
        for (std::size_t i = 0; i < made->fonts.size(); ++i) made->fonts[i] = makePartFont(static_cast<Part>(i), base);
        made->base = base;
    }
    return made->fonts[index(part)];
}

QFont ClockRow::makePartFont(Part part, const QFont& base) {
    switch (part) {
        case Part::Headline: return style::headline(base);
        case Part::Time: return style::title3(base);
        case Part::Relation: return style::captionMedium(base);
        case Part::Caption1:
        case Part::Caption2:
        case Part::Day:
        case Part::ClockChange: return style::caption(base);
    }
    return base;
}

void ClockRow::loadFonts(const QFont& base) {
    for (Part part : {Part::Headline, Part::Caption1, Part::Time, Part::Relation})
        QFontMetrics(partFont(part, base)).horizontalAdvance(QStringLiteral("0123456789:APM Tue, Jan"));
}

int ClockRow::widthForTexts(const QFont& base, bool isLocal) {
    auto widest = [&base](Part part, std::initializer_list<QString> texts) {
        TextLine line;
        line.setFont(partFont(part, base));
        int width = 0;
        for (const QString& text : texts) {
            line.setText(text);
            width = std::max(width, line.size().width());
        }
        return width;
    };
    const QString abbreviation = QStringLiteral("AEDT");
    int name = 0;
    if (isLocal) {
        name = widest(Part::Caption1, {abbreviation + dot + statusText(WorkStatus::EarlyOrEvening),
                                       abbreviation + dot + statusText(WorkStatus::WorkingHours)});
    } else {
        name = std::max(widest(Part::Caption1, {abbreviation + dot + QStringLiteral("10h 30m behind"),
                                                abbreviation + dot + QStringLiteral("Same time as you")}),
                        widest(Part::Caption2, {statusText(WorkStatus::EarlyOrEvening),
                                                statusText(WorkStatus::WorkingHours)}));
    }
    const int time = std::max({widest(Part::Time, {QStringLiteral("12:59 PM"), QStringLiteral("10:59 AM")}),
                               widest(Part::Day, {QStringLiteral("Wed, Sep 30"), QStringLiteral("Mon, May 30")}),
                               widest(Part::Relation, {QStringLiteral("Yesterday"), QStringLiteral("Tomorrow")})});
    int width = dotSize + columnGap + name + columnGap + time;
    if (!isLocal) width += columnGap + buttonIcon + buttonExtra;  // as IconButton::sizeHint
    return width;
}

QLineEdit* ClockRow::editor() {
    if (editor_ || isLocal_) return editor_;
    // Made the first time it is needed: most rows are never renamed, and a line edit is the
    // heaviest thing a row would hold.
    editor_ = new QLineEdit(this);
    editor_->setObjectName(QStringLiteral("clientEditor"));
    editor_->setPlaceholderText(QStringLiteral("Client name (optional)"));
    editor_->setAccessibleName(shownCity_.empty() ? QStringLiteral("Client name")
                                                  : QStringLiteral("Client name for %1").arg(qs(shownCity_)));
    editor_->setHidden(true);
    editor_->installEventFilter(this);
    geometryChanged();
    ensureButtons();
    // Tab reaches it just before the star, where it sits in the row's order.
    if (QWidget* before = star_->previousInFocusChain(); before && before != editor_)
        QWidget::setTabOrder(before, editor_);
    QWidget::setTabOrder(editor_, star_);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_ = text; });
    connect(editor_, &QLineEdit::returnPressed, this, &ClockRow::commitEditing);
    return editor_;
}

void ClockRow::setText(Part p, const QString& text) {
    Shown& shown = part(p);
    const QSize before = shown.line.size();
    if (!shown.line.setText(text)) return;
    if (!shown.visible) return;
    if (shown.line.size() != before) {
        geometryChanged();  // a time of another width moves the date and may move the name
        return;
    }
    QWidget::update(shown.rect);
}

void ClockRow::setColour(Part p, const QColor& colour) {
    Shown& shown = part(p);
    if (shown.colour == colour) return;
    shown.colour = colour;
    if (shown.visible) QWidget::update(shown.rect);
}

void ClockRow::setVisible(Part p, bool visible) {
    Shown& shown = part(p);
    if (shown.visible == visible) return;
    shown.visible = visible;
    geometryChanged();
}

std::optional<QString> ClockRow::text(Part p) const {
    ensureTexts();
    if (!part(p).visible) return std::nullopt;
    return part(p).line.text();
}

QString ClockRow::paintedText(Part p) const {
    ensureTexts();
    const Shown& shown = part(p);
    return shown.visible ? shown.line.shown(shown.rect.width()) : QString();
}

QRect ClockRow::partRect(Part p) const {
    ensureTexts();
    return part(p).visible ? part(p).rect : QRect();
}

QString ClockRow::toolTipAt(QPoint point) const {
    ensureTexts();
    if (dotRect_.adjusted(-3, -3, 3, 3).contains(point)) return statusText_;
    const Shown& headline = part(Part::Headline);
    if (headline.visible && headline.rect.contains(point)) return style::plainToolTip(headline.line.text());
    // The clock change, whole, where the row is too narrow for all of it.
    const Shown& change = part(Part::ClockChange);
    if (change.visible && change.rect.contains(point) && change.line.shown(change.rect.width()) != change.line.text())
        return style::plainToolTip(change.line.text());
    return {};
}

namespace {
constexpr ClockRow::Part nameParts[] = {ClockRow::Part::Headline, ClockRow::Part::Caption1, ClockRow::Part::Caption2};
constexpr ClockRow::Part timeParts[] = {ClockRow::Part::Time, ClockRow::Part::Day, ClockRow::Part::Relation};
}  // namespace

template <std::size_t N>
std::vector<ClockRow::Part> ClockRow::shownOf(const Part (&column)[N]) const {
    std::vector<Part> shown;
    for (Part p : column)
        if (part(p).visible) shown.push_back(p);
    return shown;
}

std::vector<int> ClockRow::heightsOf(const std::vector<Part>& shown) const {
    std::vector<int> heights;
    for (Part p : shown) heights.push_back(part(p).line.size().height());
    return heights;
}

std::vector<int> ClockRow::nameHeights() const {
    std::vector<int> heights = heightsOf(shownOf(nameParts));
    if (editing_ && editor_) heights.insert(heights.begin(), editor_->sizeHint().height());  // in the name's place
    return heights;
}

std::vector<int> ClockRow::timeHeights() const { return heightsOf(shownOf(timeParts)); }

int ClockRow::columnsHeight() const {
    // The same with its buttons as before they are made.
    std::vector<int> buttons;
    if (!isLocal_) buttons.assign(3, buttonIcon + buttonExtra);  // as IconButton::sizeHint
    return std::max({stackedHeight(nameHeights(), lineGap), stackedHeight(timeHeights(), lineGap),
                     stackedHeight(buttons, buttonGap), dotSize});
}

int ClockRow::contentHeight() const {
    // The clock change is one more line under everything else, across the row.
    const Shown& change = part(Part::ClockChange);
    return columnsHeight() + (change.visible ? lineGap + change.line.size().height() : 0);
}

QSize ClockRow::sizeHint() const {
    if (sizeHint_) return *sizeHint_;
    int width = dotSize + columnGap + columnGap;
    int name = 0;
    for (Part p : nameParts) name = std::max(name, part(p).line.minimumWidth());
    int time = 0;
    for (Part p : shownOf(timeParts)) time = std::max(time, part(p).line.size().width());
    width += name + time;
    if (!isLocal_) width += columnGap + buttonIcon + buttonExtra;
    sizeHint_ = QSize(width, contentHeight() + 2 * rowMargin);
    return *sizeHint_;
}

QSize ClockRow::minimumSizeHint() const { return sizeHint(); }

void ClockRow::layOut() {
    layoutPending_ = false;
    const int height = columnsHeight();  // the columns' room; the clock change goes under it
    if (this->height() != contentHeight() + 2 * rowMargin) updateGeometry();  // the panel gives it its new height
    const int top = rowMargin;
    dotRect_ = QRect(0, top + (height - dotSize) / 2, dotSize, dotSize);

    // From the right: the buttons' column, then the time's, each as wide as its widest line;
    // the name takes what is left.
    int right = width();
    std::vector<QToolButton*> buttons;
    for (QToolButton* button : {star_, pencil_, remove_})
        if (button) buttons.push_back(button);
    if (!isLocal_ && buttons.empty()) right -= buttonIcon + buttonExtra + columnGap;  // their place
    if (!buttons.empty()) {
        int column = 0;
        std::vector<int> heights;
        for (QToolButton* button : buttons) {
            column = std::max(column, button->sizeHint().width());
            heights.push_back(button->sizeHint().height());
        }
        const int left = right - column;
        const std::vector<int> tops = columnTops(heights, top, height, buttonGap);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const QSize size = buttons[i]->sizeHint();
            buttons[i]->setGeometry(left + (column - size.width()) / 2, tops[i], size.width(), size.height());
        }
        right = left - columnGap;
    }
    const std::vector<Part> shownTime = shownOf(timeParts);
    int timeWidth = 0;
    for (Part p : shownTime) timeWidth = std::max(timeWidth, part(p).line.size().width());
    std::vector<int> tops = columnTops(heightsOf(shownTime), top, height, lineGap);
    for (std::size_t i = 0; i < shownTime.size(); ++i) {
        const QSize size = part(shownTime[i]).line.size();
        part(shownTime[i]).rect = QRect(right - size.width(), tops[i], size.width(), size.height());
    }
    right -= timeWidth + columnGap;

    const int left = dotSize + columnGap;
    const int nameWidth = std::max(0, right - left);
    const std::vector<int> heights = nameHeights();
    tops = columnTops(heights, top, height, lineGap);
    std::size_t line = 0;
    if (editing_ && editor_) editor_->setGeometry(left, tops[line++], nameWidth, heights.front());
    for (Part p : shownOf(nameParts)) part(p).rect = QRect(left, tops[line++], nameWidth, part(p).line.size().height());
    if (Shown& change = part(Part::ClockChange); change.visible)
        change.rect = QRect(left, top + height + lineGap, std::max(0, width() - left), change.line.size().height());
    QWidget::update();
}

void ClockRow::resizeEvent(QResizeEvent* event) {
    layOut();
    QWidget::resizeEvent(event);
}

void ClockRow::paintEvent(QPaintEvent* event) {
    ensureTexts();  // the panel fills rows as they scroll into view; this is only a safety
    QPainter painter(this);
    const QRect dirty = event->rect();
    if (dirty.intersects(dotRect_)) paintDot(painter, *this, dotRect_, statusColour_);
    for (const Shown& shown : parts_) {
        if (shown.visible && shown.rect.intersects(dirty))
            shown.line.paint(painter, shown.rect.topLeft(), shown.rect.width(), shown.colour);
    }
}

bool ClockRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

std::vector<QWidget*> ClockRow::focusOrder() const {
    if (isLocal_ || !star_) return {};
    if (!editor_) return {star_, pencil_, remove_};
    return {editor_, star_, pencil_, remove_};
}

std::string ClockRow::identifier() const { return inputs_ ? inputs_->tz.identifier() : std::string(); }

std::optional<std::string> ClockRow::clientLabel() const {
    if (isLocal_ || !inputs_) return std::nullopt;
    const auto& labels = store_.labels();
    auto it = labels.find(identifier());
    if (it == labels.end()) return std::nullopt;
    return it->second;
}

bool ClockRow::sameAsApplied(const RowInputs& inputs) const {
    if (!applied_ || !inputs_) return false;
    const RowInputs& before = *inputs_;
    if (!before.tz.sameRules(inputs.tz) || !before.userZone.sameRules(inputs.userZone) ||
        before.date != inputs.date || before.shifted != inputs.shifted || before.isLocal != inputs.isLocal ||
        applied_->now != store_.now().seconds)
        return false;
    if (isLocal_) return true;
    const std::string& id = inputs.tz.identifier();
    if (applied_->menuBar != (store_.menuBarZoneID() == id)) return false;
    const auto& labels = store_.labels();
    const auto label = labels.find(id);
    if (label == labels.end()) return !applied_->label;
    return applied_->label && *applied_->label == label->second;
}

void ClockRow::setInputs(const RowInputs& inputs, Texts texts) {
    // Nothing it shows can differ (an opening within the minute, a refresh for another row's sake).
    if (sameAsApplied(inputs)) {
        if (texts == Texts::Now) fillTexts();
        return;
    }
    inputs_ = inputs;
    const TimeZone& tz = inputs.tz;
    const Instant date = inputs.date;
    const std::string city = cityName(tz.identifier());
    const auto label = clientLabel();

    // What the row's height, its buttons and its name depend on: always up to date.
    if (isLocal_) {
        setText(Part::Headline, QStringLiteral("You") + dot + qs(city));
    } else {
        setText(Part::Headline, label ? qs(*label) : qs(city));
        const auto relation = dayRelation(tz, date, inputs.userZone);
        setVisible(Part::Relation, relation && *relation != DayRelation::Today);
        if (star_) applyButtonStates();
    }
    // The whole name, however narrow the row.
    if (accessibleDescription() != part(Part::Headline).line.text())
        setAccessibleDescription(part(Part::Headline).line.text());
    spokenCity_ = qs(city);
    spokenLabel_ = label ? qs(*label) : QString();
    // A coming change of the clocks, from the real current minute whatever the planner shows:
    // the row's height depends on it, so it is kept up to date with the rest of this.
    const Instant now = store_.now();
    const std::string& user = inputs.userZone.identifier();
    if (!changeFound_ || changeFound_->now != now.seconds || changeFound_->zone != tz.identifier() ||
        changeFound_->user != user) {
        changeFound_ = ChangeFound{now.seconds, tz.identifier(), user,
                                   isLocal_ ? clockChangeLine(tz, now) : clockChangeLine(tz, now, inputs.userZone)};
    }
    const std::optional<std::string>& change = changeFound_->line;
    if (change) setText(Part::ClockChange, qs(*change));
    setVisible(Part::ClockChange, change.has_value());

    textsPending_ = true;
    applied_ = Applied{label, !isLocal_ && store_.menuBarZoneID() == tz.identifier(), now.seconds};
    if (texts == Texts::Now) fillTexts();
    else if (layoutPending_) layOut();
}

void ClockRow::applyButtonStates() {
    const TimeZone& tz = inputs_->tz;
    const std::string city = cityName(tz.identifier());
    const auto label = clientLabel();
    {
        const bool menuBar = store_.menuBarZoneID() == tz.identifier();
        if (menuBar != isMenuBarZone_ || star_->icon().isNull()) {
            isMenuBarZone_ = menuBar;
            star_->setIcon(symbolIcon(menuBar ? Symbol::StarFilled : Symbol::Star,
                                      menuBar ? style::yellow() : style::secondary(palette())));
        }
        if (star_->isChecked() != menuBar) star_->setChecked(menuBar);
        if (city != shownCity_ || label.has_value() != shownLabelled_) {
            shownCity_ = city;
            shownLabelled_ = label.has_value();
            pencil_->setToolTip(pencilTip(label.has_value()));
            for (Button b : {Button::Star, Button::Pencil, Button::Remove}) {
                const ButtonTexts texts = buttonTexts(b);
                setAccessibleTexts(button(b), texts.name, texts.description);
            }
            if (editor_) editor_->setAccessibleName(QStringLiteral("Client name for %1").arg(qs(city)));
        }
    }
}

void ClockRow::fillTexts() {
    if (!textsPending_ || !inputs_) return;
    textsPending_ = false;
    const RowInputs& inputs = *inputs_;
    const TimeZone& tz = inputs.tz;
    const Instant date = inputs.date;
    const ZoneOffset offset = tz.offsetAt(date);
    const QString abbreviation = QString::fromUtf8(offset.abbreviation.data(),
                                                   static_cast<qsizetype>(offset.abbreviation.size()));
    const WorkStatus status = workStatus(tz, date);
    const QString statusLine = statusText(status);
    QString offsetLine, relationLine;

    if (const QColor colour = style::statusColor(status); colour != statusColour_) {
        statusColour_ = colour;
        QWidget::update(dotRect_);
    }
    statusText_ = statusLine;
    if (isLocal_) {
        setText(Part::Caption1, abbreviation + dot + statusLine);
    } else {
        const TimeZone& user = inputs.userZone;
        offsetLine = qs(offsetText(tz, date, user));
        setText(Part::Caption1, abbreviation + dot + offsetLine);
        setText(Part::Caption2, spokenLabel_.isEmpty() ? statusLine : spokenCity_ + dot + statusLine);
        if (part(Part::Relation).visible) {
            const auto relation = dayRelation(tz, date, user);
            relationLine = QString::fromUtf8(displayText(relation.value_or(DayRelation::Today)).data());
            setText(Part::Relation, relationLine);
        }
    }
    setText(Part::Time, qs(formatDate(date, "h:mm a", tz)));
    setText(Part::Day, qs(formatDate(date, "EEE, MMM d", tz)));
    setColour(Part::Time, inputs.shifted ? style::accent(palette()) : style::primary(palette()));
    if (layoutPending_) layOut();

    spokenAbbreviation_ = abbreviation;
    spokenOffset_ = offsetLine;
    spokenRelation_ = relationLine;
    spokenWorkStatus_ = status;
}

void ClockRow::ensureTexts() const {
    // Asked about (by a test, a screen reader, a tooltip) while out of view: the texts are made now.
    if (textsPending_) const_cast<ClockRow*>(this)->fillTexts();
}

QString ClockRow::spokenName() const {
    if (!inputs_) return {};
    ensureTexts();
    // In the order the row shows them: the name, the time with its date and day below it, the
    // abbreviation with the offset, and the status.
    QStringList spoken;
    if (isLocal_) {
        spoken << QStringLiteral("You") << spokenCity_;
    } else {
        if (!spokenLabel_.isEmpty()) spoken << spokenLabel_;
        spoken << spokenCity_;
    }
    spoken << part(Part::Time).line.text() << part(Part::Day).line.text();
    if (!spokenRelation_.isEmpty()) spoken << spokenRelation_;
    if (!spokenAbbreviation_.isEmpty()) spoken << spokenAbbreviation_;
    if (!isLocal_) spoken << spokenOffset_;
    spoken << spokenStatus(spokenWorkStatus_);
    if (part(Part::ClockChange).visible) spoken << part(Part::ClockChange).line.text();
    return spoken.join(QStringLiteral(", "));
}

void ClockRow::applyColours() {
    const QPalette pal = palette();
    for (Part p : {Part::Caption1, Part::Caption2, Part::Day, Part::Relation, Part::ClockChange})
        setColour(p, style::secondary(pal));
    setColour(Part::Headline, style::primary(pal));
    setColour(Part::Time, style::primary(pal));
    if (pencil_) pencil_->setIcon(symbolIcon(Symbol::Pencil, style::secondary(pal)));
    if (remove_) remove_->setIcon(symbolIcon(Symbol::MinusCircle, style::secondary(pal)));
    if (star_) star_->setIcon(QIcon());
}

void ClockRow::changeEvent(QEvent* event) {
    // A new theme, or new colours of the window (nothing sets a row's own palette, so a palette
    // change reaches a row only from the window it is in).
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        applyColours();
        applied_.reset();  // the time's colour follows the inputs
        if (inputs_) setInputs(*inputs_, textsPending_ ? Texts::WhenNeeded : Texts::Now);
    }
    QWidget::changeEvent(event);
}

void ClockRow::applyEditingState() {
    // Closed from the keyboard (Return, Escape): the focus goes back to the pencil it came from,
    // not on to whatever follows in the panel.
    if (!editor_) return;  // never opened
    if (!editing_ && editor_->hasFocus() && pencil_) pencil_->setFocus(Qt::OtherFocusReason);
    setVisible(Part::Headline, !editing_);
    editor_->setHidden(!editing_);
    geometryChanged();  // the editor in the name's place
    layOut();
    if (editing_) {
        editor_->setFocus(Qt::OtherFocusReason);
        editor_->selectAll();  // typing replaces the stored name
    }
}

void ClockRow::beginEditing() {
    if (isLocal_) return;
    draft_ = QString::fromStdString(clientLabel().value_or(""));
    editor()->setText(draft_);
    editing_ = true;
    applyEditingState();
}

void ClockRow::commitEditing() {
    const std::string id = identifier();
    const std::string text = draft_.toStdString();
    editing_ = false;  // before the store call, so losing focus on the way cannot store twice
    store_.setLabel(text, id);
    applyEditingState();
}

void ClockRow::cancelEditing() {
    editing_ = false;
    applyEditingState();
}

void ClockRow::showInMenuBar() { store_.setMenuBarZoneID(identifier()); }

void ClockRow::removeCity() { store_.removeZone(identifier()); }

std::unique_ptr<QMenu> ClockRow::buildContextMenu() {
    if (isLocal_) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const bool hasLabel = clientLabel().has_value();
    menu->addAction(hasLabel ? QStringLiteral("Rename Client\u2026") : QStringLiteral("Add Client Name\u2026"),
                    this, &ClockRow::beginEditing);
    if (hasLabel) {
        menu->addAction(QStringLiteral("Remove Client Name"), this,
                        [this] { store_.setLabel("", identifier()); });
    }
    menu->addAction(QStringLiteral("Show in Menu Bar"), this, &ClockRow::showInMenuBar);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove City"), this, &ClockRow::removeCity);
    return menu;
}

void ClockRow::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = buildContextMenu();
    if (!menu) return;
    menu->exec(event->globalPos());
}

bool ClockRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && editor_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editing_) {
            cancelEditing();
            return true;
        }
        if (event->type() == QEvent::FocusOut && editing_) commitEditing();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrelwick
