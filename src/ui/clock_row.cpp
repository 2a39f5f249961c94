#include "ui/clock_row.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "timecalc/date_format.h"
#include "timecalc/zone_comparison.h"
#include "ui/accessibility.h"
#include "ui/elided_label.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/style.h"
#include "zones/zone_labels.h"

namespace kestrelwick {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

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

QToolButton* plainButton(QWidget* parent, const QString& name, const QString& tip) {
    auto* button = new IconButton(name, 14, 3, parent);
    button->setToolTip(tip);
    return button;
}

void setAccessibleTexts(QWidget* widget, const QString& name, const QString& description) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
    if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

}  // namespace

class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(8, 8);
        setObjectName(QStringLiteral("statusDot"));
    }
    void set(const QColor& colour, const QString& tip) {
        if (colour != colour_) {
            colour_ = colour;
            QWidget::update();
        }
        if (toolTip() != tip) {
            setToolTip(tip);
            setAccessibleName(tip);
        }
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(rect());
    }

private:
    QColor colour_;
};

ClockRow::ClockRow(ClockStore& store, bool isLocal, QWidget* parent)
    : QWidget(parent), store_(store), isLocal_(isLocal) {
    setObjectName(isLocal ? QStringLiteral("localRow") : QStringLiteral("zoneRow"));
    installAccessibility();
    const QFont base = font();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(10);

    dot_ = new StatusDot(this);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* nameBlock = nameBlock_ = new QVBoxLayout;
    nameBlock->setSpacing(2);
    headline_ = new ElidedLabel(this);
    headline_->setObjectName(QStringLiteral("headline"));
    headline_->setFont(style::headline(base));
    caption1_ = new ElidedLabel(this);
    caption1_->setObjectName(QStringLiteral("caption1"));
    caption1_->setFont(style::caption(base));
    caption2_ = new ElidedLabel(this);
    caption2_->setObjectName(QStringLiteral("caption2"));
    caption2_->setFont(style::caption(base));
    caption2_->setHidden(isLocal);
    nameBlock->addWidget(headline_);  // the client-name editor goes below it while it is open
    nameBlock->addWidget(caption1_);
    nameBlock->addWidget(caption2_);
    layout->addLayout(nameBlock, 1);  // takes the width first; the 10 px spacing is the gap of at least 8

    auto* timeBlock = new QVBoxLayout;
    timeBlock->setSpacing(2);
    time_ = new ElidedLabel(this);
    time_->setObjectName(QStringLiteral("time"));
    time_->setFont(style::title3(base));
    day_ = new ElidedLabel(this);
    day_->setObjectName(QStringLiteral("day"));
    day_->setFont(style::caption(base));
    for (ElidedLabel* label : {time_, day_}) {
        label->setSizedToText(true);
        timeBlock->addWidget(label, 0, Qt::AlignRight);
    }
    timeBlock_ = timeBlock;  // the day relation goes below the date once a row needs it
    layout->addLayout(timeBlock, 0);

    if (!isLocal) {
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(3);
        star_ = plainButton(this, QStringLiteral("starButton"), QStringLiteral("Show this city in the menu bar"));
        star_->setCheckable(true);  // checked on the menu-bar zone; only the store changes that
        pencil_ = plainButton(this, QStringLiteral("pencilButton"), QStringLiteral("Add a client name"));
        remove_ = plainButton(this, QStringLiteral("removeButton"), QStringLiteral("Remove"));
        connect(star_, &QToolButton::clicked, this, &ClockRow::showInMenuBar);
        connect(pencil_, &QToolButton::clicked, this, &ClockRow::beginEditing);
        connect(remove_, &QToolButton::clicked, this, &ClockRow::removeCity);
        for (QToolButton* button : {star_, pencil_, remove_}) buttons->addWidget(button, 0, Qt::AlignHCenter);
        layout->addLayout(buttons, 0);
    }

    applyColours();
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
    nameBlock_->insertWidget(1, editor_);
    // Tab reaches it just before the star, where it sits in the row's order.
    if (QWidget* before = star_->previousInFocusChain(); before && before != editor_)
        QWidget::setTabOrder(before, editor_);
    QWidget::setTabOrder(editor_, star_);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_ = text; });
    connect(editor_, &QLineEdit::returnPressed, this, &ClockRow::commitEditing);
    return editor_;
}

ElidedLabel* ClockRow::relationLabel() {
    if (relation_) return relation_;
    // Made when a row first shows another day than the user's: most rows never do.
    relation_ = new ElidedLabel(this);
    relation_->setObjectName(QStringLiteral("relation"));
    relation_->setFont(style::captionMedium(font()));  // the row's own font, as at its making
    relation_->setHidden(true);
    relation_->setSizedToText(true);
    relation_->setTextColour(style::secondary(palette()));
    timeBlock_->addWidget(relation_, 0, Qt::AlignRight);
    return relation_;
}

std::vector<QWidget*> ClockRow::focusOrder() const {
    if (isLocal_) return {};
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

void ClockRow::update(const RowInputs& inputs) {
    inputs_ = inputs;
    const TimeZone& tz = inputs.tz;
    const Instant date = inputs.date;
    const std::string city = cityName(tz.identifier());
    const ZoneOffset offset = tz.offsetAt(date);
    const QString abbreviation = QString::fromUtf8(offset.abbreviation.data(),
                                                   static_cast<qsizetype>(offset.abbreviation.size()));
    const WorkStatus status = workStatus(tz, date);
    const QString statusLine = statusText(status);
    const auto label = clientLabel();
    QString offsetLine, relationLine;

    dot_->set(style::statusColor(status), statusLine);
    if (isLocal_) {
        headline_->setTextIfChanged(QStringLiteral("You") + dot + qs(city));
        caption1_->setTextIfChanged(abbreviation + dot + statusLine);
    } else {
        const TimeZone& user = inputs.userZone;
        headline_->setTextIfChanged(label ? qs(*label) : qs(city));
        offsetLine = qs(offsetText(tz, date, user));
        caption1_->setTextIfChanged(abbreviation + dot + offsetLine);
        caption2_->setTextIfChanged(label ? qs(city) + dot + statusLine : statusLine);
        const auto relation = dayRelation(tz, date, user);
        const bool showRelation = relation && *relation != DayRelation::Today;
        if (showRelation) {
            relationLine = QString::fromUtf8(displayText(*relation).data());
            relationLabel()->setTextIfChanged(relationLine);
        }
        if (relation_ && relation_->isHidden() == showRelation) relation_->setHidden(!showRelation);

        const bool menuBar = store_.menuBarZoneID() == tz.identifier();
        if (menuBar != isMenuBarZone_ || star_->icon().isNull()) {
            isMenuBarZone_ = menuBar;
            star_->setIcon(symbolIcon(menuBar ? Symbol::StarFilled : Symbol::Star,
                                      menuBar ? style::yellow() : style::secondary(palette())));
        }
        if (star_->isChecked() != menuBar) star_->setChecked(menuBar);
        if (city != shownCity_) {
            shownCity_ = city;
            const QString name = qs(city);
            setAccessibleTexts(star_, QStringLiteral("Make %1 the menu-bar zone").arg(name),
                               QStringLiteral("Show %1 in the menu bar").arg(name));
            setAccessibleTexts(pencil_, QStringLiteral("Rename %1").arg(name),
                               QStringLiteral("Give %1 a client name").arg(name));
            setAccessibleTexts(remove_, QStringLiteral("Remove %1").arg(name),
                               QStringLiteral("Remove %1 from the list").arg(name));
            if (editor_) editor_->setAccessibleName(QStringLiteral("Client name for %1").arg(name));
        }
    }
    if (headline_->text() != shownToolTip_) {
        shownToolTip_ = headline_->text();
        headline_->setToolTip(style::plainToolTip(shownToolTip_));
        headline_->setAccessibleDescription(shownToolTip_);
    }
    time_->setTextIfChanged(qs(formatDate(date, "h:mm a", tz)));
    day_->setTextIfChanged(qs(formatDate(date, "EEE, MMM d", tz)));
    style::setForeground(time_, inputs.shifted ? style::accent(palette()) : style::primary(palette()));

    spokenCity_ = qs(city);
    spokenLabel_ = label ? qs(*label) : QString();
    spokenOffset_ = offsetLine;
    spokenRelation_ = relationLine;
    spokenWorkStatus_ = status;
}

QString ClockRow::spokenName() const {
    if (!inputs_) return {};
    QStringList spoken;
    if (isLocal_) {
        spoken << QStringLiteral("You") << spokenCity_ << time_->text();
    } else {
        if (!spokenLabel_.isEmpty()) spoken << spokenLabel_;
        spoken << spokenCity_ << time_->text();
        if (!spokenRelation_.isEmpty()) spoken << spokenRelation_;
        spoken << spokenOffset_;
    }
    spoken << spokenStatus(spokenWorkStatus_);
    return spoken.join(QStringLiteral(", "));
}

void ClockRow::applyColours() {
    const QPalette pal = palette();
    // Drawn in their colour rather than given palettes of their own: four fewer palettes a row.
    for (ElidedLabel* label : {caption1_, caption2_, day_, relation_}) {
        if (label) label->setTextColour(style::secondary(pal));
    }
    style::setForeground(headline_, style::primary(pal));
    if (pencil_) pencil_->setIcon(symbolIcon(Symbol::Pencil, style::secondary(pal)));
    if (remove_) remove_->setIcon(symbolIcon(Symbol::MinusCircle, style::secondary(pal)));
    if (star_) star_->setIcon(QIcon());
}

void ClockRow::changeEvent(QEvent* event) {
    // A new theme, or new colours of the window (nothing sets a row's own palette, so a palette
    // change reaches a row only from the window it is in).
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        applyColours();
        if (inputs_) update(*inputs_);
    }
    QWidget::changeEvent(event);
}

void ClockRow::applyEditingState() {
    // Closed from the keyboard (Return, Escape): the focus goes back to the pencil it came from,
    // not on to whatever follows in the panel.
    if (!editor_) return;  // never opened
    if (!editing_ && editor_->hasFocus() && pencil_) pencil_->setFocus(Qt::OtherFocusReason);
    headline_->setHidden(editing_);
    editor_->setHidden(!editing_);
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
