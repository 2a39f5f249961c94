#include "ui/clock_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QFontMetrics>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "core/time/date_format.h"
#include "core/time/suitable_time.h"
#include "core/views/copy_times.h"
#include "core/views/search_actions.h"
#include "core/zones/zone_labels.h"
#include "core/zones/zone_search.h"
#include "ui/add_field.h"
#include "ui/accessibility.h"
#include "ui/caption_label.h"
#include "ui/clock_row.h"
#include "ui/icon_button.h"
#include "ui/kept_button.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/result_button.h"
#include "ui/rows_layout.h"
#include "ui/rows_scroll_bar.h"
#include "ui/style.h"

namespace kestrelwick {

namespace {

constexpr int sliderScale = 100;  // slider units per step, so dragging is continuous

QKeySequence suitableTimeKey() { return QKeySequence(Qt::ALT | Qt::Key_Right); }

// A one-pixel line in the divider colour, `padding` apart from what is above and below.
class Divider final : public QWidget {
public:
    Divider() {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::divider(palette()));
    }
};

QWidget* divider(QVBoxLayout* layout, int padding) {
    layout->addSpacing(padding);
    auto* line = new Divider;
    layout->addWidget(line);
    layout->addSpacing(padding);
    return line;
}

// A list in a scroll area that is exactly as tall as the list until the panel is short of room
// for it (fitHeight), with no frame, focus or scroll bar of its own until then: `host` holds
// the items, one under another in `items` (a Layout), on the panel's own background.
template <class Layout>
struct ScrollingList {
    QScrollArea* area;
    QWidget* host;
    Layout* items;
};
template <class Layout>
ScrollingList<Layout> scrollingList(QWidget* parent, const QString& areaName, const QString& hostName) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(areaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the panel's height decides
    area->setWidgetResizable(true);
    area->setFixedHeight(0);
    auto* host = new QWidget;
    host->setObjectName(hostName);
    auto* items = new Layout(host);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    area->setWidget(host);
    host->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return {area, host, items};
}

}  // namespace

ClockPanel::ClockPanel(ClockStore& store, PanelServices services, QWidget* parent, Start start)
    : QWidget(parent),
      store_(store),
      services_(std::move(services)),
      launchAtLogin_(services_.loginItem.isEnabled()),
      planner_([&store] { return store.now(); }, store.now()) {
    setObjectName(QStringLiteral("clockPanel"));
    installAccessibility();
    setWindowTitle(QStringLiteral("Kestrelwick"));
    // A click on a label or on empty space takes the focus, so an open client-name editor stores.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Kestrelwick"));  // what a screen reader says when it has the focus
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    buildRows(layout);
    buildPlanner(layout);
    buildAddField(layout);
    buildFooter(layout);
    connectActions();

    applyColours();
    fitWidth();
    if (start == Start::WhenShown) {
        dormant_ = true;
        outOfDate_ = true;
        return;
    }
    refresh();
}

void ClockPanel::buildRows(QVBoxLayout* layout) {
    const QFont base = font();
    // 1-2: own zone, divider.
    localRow_ = new ClockRow(store_, true, this);
    layout->addWidget(localRow_);
    dividers_.push_back(divider(layout, 4));

    // 3-4: empty-state text, zone rows.
    emptyText_ = new QLabel(QStringLiteral("No cities yet \u2014 add one below."), this);
    emptyText_->setObjectName(QStringLiteral("emptyText"));
    emptyText_->setFont(style::callout(base));
    emptyText_->setContentsMargins(0, 8, 0, 8);
    emptyText_->setTextFormat(Qt::PlainText);
    layout->addWidget(emptyText_);
    // The rows sit in a scroll area that is exactly as tall as they are until the panel would
    // outgrow the available height; nothing about it shows until then.
    const auto rows = scrollingList<RowsLayout>(this, QStringLiteral("rowsArea"), QStringLiteral("rowsHost"));
    rowsArea_ = rows.area;
    rowsHost_ = rows.host;
    rowsLayout_ = rows.items;
    rowsArea_->setVerticalScrollBar(new RowsScrollBar(rowsArea_));
    rowsHost_->installEventFilter(this);
    layout->addWidget(rowsArea_);
    dividers_.push_back(divider(layout, 6));
}

void ClockPanel::buildPlanner(QVBoxLayout* layout) {
    const QFont base = font();
    // 6: the planner, header row and controls row, 6 apart.
    auto* header = new QHBoxLayout;
    // The style's own spacing between "Now" and "Copy" (a nested layout would take the panel's 0).
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    header->setSpacing(spacing >= 0 ? spacing : 6);
    caption_ = new CaptionLabel(this);
    caption_->setObjectName(QStringLiteral("plannerCaption"));
    caption_->setFont(style::calloutMedium(base));
    nowButton_ = new KeptButton<QPushButton>(QStringLiteral("Now"), this);
    nowButton_->setObjectName(QStringLiteral("nowButton"));
    nowButton_->setFont(style::caption(base));
    nowButton_->setHidden(true);
    copyButton_ = new KeptButton<QToolButton>(this);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    copyButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copyButton_->setFont(style::caption(base));
    copyButton_->setIconSize(QSize(12, 12));
    copyButton_->setToolTip(QStringLiteral("Copy these times to paste into a message"));
    copyButton_->setAccessibleDescription(copyButton_->toolTip());
    header->addWidget(caption_);
    header->addStretch(1);
    header->addWidget(nowButton_);
    header->addWidget(copyButton_);
    layout->addLayout(header);
    layout->addSpacing(6);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    // Made in the order they are shown, which is the order assistive technology lists them in.
    backButton_ = new IconButton(QStringLiteral("stepBack"), 16, 7, this);
    backButton_->setToolTip(QStringLiteral("30 minutes earlier"));
    slider_ = new PlannerSlider(sliderScale, static_cast<int>(TimePlanner::stepMinutes), this);
    slider_->setObjectName(QStringLiteral("plannerSlider"));
    slider_->setRange(TimePlanner::minSteps * sliderScale, TimePlanner::maxSteps * sliderScale);
    slider_->setSingleStep(sliderScale);
    slider_->setPageStep(2 * sliderScale);
    slider_->setAccessibleName(QStringLiteral("Planned time"));
    forwardButton_ = new IconButton(QStringLiteral("stepForward"), 16, 7, this);
    forwardButton_->setToolTip(QStringLiteral("30 minutes later"));
    for (QToolButton* button : {backButton_, forwardButton_}) button->setAccessibleName(button->toolTip());
    suitableButton_ = new IconButton(QStringLiteral("suitableTime"), 16, 7, this);
    suitableButton_->setAccessibleName(QStringLiteral("Next time that suits everyone"));
    suitableButton_->setToolTip(suitableButton_->accessibleName() + QStringLiteral(" (") +
                                suitableTimeKey().toString(QKeySequence::NativeText) + QStringLiteral(")"));
    controls->addWidget(backButton_);
    controls->addWidget(slider_, 1);
    controls->addWidget(forwardButton_);
    controls->addWidget(suitableButton_);
    layout->addLayout(controls);
    dividers_.push_back(divider(layout, 6));
}

void ClockPanel::buildAddField(QVBoxLayout* layout) {
    // 8-9: add field and results.
    addField_ = new AddField(this);
    addField_->setObjectName(QStringLiteral("addField"));
    addField_->setPlaceholderText(QStringLiteral("Add a city or zone (London, Tokyo, EST\u2026)"));
    addField_->setAccessibleName(QStringLiteral("Add a city or zone"));
    addField_->setClearButtonEnabled(false);
    addField_->installEventFilter(this);
    layout->addWidget(addField_);
    // The results live in a widget of their own right under the field, so assistive technology
    // finds them there and not after the footer.
    const auto results = scrollingList<QVBoxLayout>(this, QStringLiteral("resultsArea"), QStringLiteral("searchResults"));
    resultsArea_ = results.area;
    resultsHost_ = results.host;
    resultsLayout_ = results.items;
    resultsArea_->setHidden(true);
    layout->addWidget(resultsArea_);
    dividers_.push_back(divider(layout, 6));
}

void ClockPanel::buildFooter(QVBoxLayout* layout) {
    const QFont base = font();
    // A settings problem, in a line of its own above the footer, only while there is one.
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("savingNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setFont(style::callout(base));
    notice_->setContentsMargins(0, 0, 0, 6);
    notice_->setHidden(true);
    layout->addWidget(notice_);

    // 11: footer.
    auto* footer = new QHBoxLayout;
    loginBox_ = new KeptButton<QCheckBox>(QStringLiteral("Open at login"), this);
    loginBox_->setObjectName(QStringLiteral("loginCheckBox"));
    loginBox_->setFont(style::callout(base));
    loginBox_->setChecked(launchAtLogin_);
    quitButton_ = new KeptButton<QPushButton>(QStringLiteral("Quit"), this);
    quitButton_->setObjectName(QStringLiteral("quitButton"));
    quitButton_->setFont(style::callout(base));
    quitButton_->setToolTip(QStringLiteral("Quit (Ctrl+Q)"));
    footer->addWidget(loginBox_);
    footer->addStretch(1);
    footer->addWidget(quitButton_);
    layout->addLayout(footer);
}

void ClockPanel::connectActions() {
    // Return and Enter press a focused button, as Space does (the row's and the planner's icon
    // buttons do so themselves).
    for (QWidget* button : std::initializer_list<QWidget*>{nowButton_, copyButton_, loginBox_, quitButton_})
        button->installEventFilter(this);

    auto* quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quitShortcut->setContext(Qt::WindowShortcut);
    auto* suitableShortcut = new QShortcut(suitableTimeKey(), this);
    suitableShortcut->setContext(Qt::WindowShortcut);

    // Actions.
    connect(nowButton_, &QPushButton::clicked, this, [this] { setSteps(0); });
    connect(copyButton_, &QToolButton::clicked, this, &ClockPanel::copyTimes);
    connect(backButton_, &QToolButton::clicked, this, [this] { setSteps(planner_.steps() - 1); });
    connect(forwardButton_, &QToolButton::clicked, this, [this] { setSteps(planner_.steps() + 1); });
    connect(suitableButton_, &QToolButton::clicked, this, &ClockPanel::moveToSuitableTime);
    connect(suitableShortcut, &QShortcut::activated, this, &ClockPanel::moveToSuitableTime);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        setSteps(roundedSliderValue(static_cast<double>(value) / sliderScale));
    });
    connect(addField_, &QLineEdit::textEdited, this, &ClockPanel::setSearch);
    connect(addField_, &QLineEdit::returnPressed, this, &ClockPanel::submitSearch);
    connect(loginBox_, &QCheckBox::toggled, this, &ClockPanel::launchAtLoginChanged);
    auto quit = [this] {
        if (services_.quit) services_.quit();
    };
    connect(quitButton_, &QPushButton::clicked, this, quit);
    connect(quitShortcut, &QShortcut::activated, this, quit);

    // Rows scrolled into view are shown and get their texts before they are painted.
    connect(rowsArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ClockPanel::showRowsInView);

    // A row or a result reached with the keyboard scrolls into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now) return;
        for (auto [area, host] : {std::pair{rowsArea_, rowsHost_}, std::pair{resultsArea_, resultsHost_}}) {
            if (!host->isAncestorOf(now)) continue;
            QWidget* item = now;
            while (item->parentWidget() != host) item = item->parentWidget();
            area->ensureWidgetVisible(item, 0, 0);
        }
    });

    storeConnection_ = store_.objectWillChange.connect([this] { scheduleRefresh(); });
}

ClockPanel::~ClockPanel() = default;

void ClockPanel::loadFonts() const {
    ClockRow::loadFonts(font());
    QFontMetrics(caption_->font()).horizontalAdvance(QStringLiteral("Now \u00B7 drag to plan a time"));
}

void ClockPanel::scheduleRefresh() {
    if (dormant_) {
        // Off the screen nothing of the panel runs; showing it brings it up to date.
        outOfDate_ = true;
        return;
    }
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

void ClockPanel::setSteps(std::int64_t steps) {
    planner_.setSteps(steps);
    scheduleRefresh();
}

void ClockPanel::moveToSuitableTime() {
    const SuitableStep found = nextSuitableStep(planner_, store_.zoneIDs(), store_.zones());
    if (found.steps) planner_.setSteps(*found.steps);
    suitableCaption_ = qs(found.caption);
    suitableSteps_ = planner_.steps();
    suitableZones_ = store_.zoneIDs();
    scheduleRefresh();
}

void ClockPanel::setSearch(const QString& text) {
    search_ = text.toStdString();
    scheduleRefresh();
}

void ClockPanel::submitSearch() {
    const std::size_t before = store_.zoneIDs().size();
    kestrelwick::submitSearch(search_, store_, services_.text);
    revealAdded(before);
    scheduleRefresh();
}

void ClockPanel::chooseSearchResult(const std::string& identifier) {
    const std::size_t before = store_.zoneIDs().size();
    kestrelwick::chooseSearchResult(search_, store_, identifier);
    revealAdded(before);
    scheduleRefresh();
}

void ClockPanel::revealAdded(std::size_t before) {
    // A zone is added at the end of the list, where the rows may be scrolled out of sight.
    if (store_.zoneIDs().size() > before) reveal_ = store_.zoneIDs().back();
}

void ClockPanel::revealRow() {
    if (reveal_.empty()) return;
    ClockRow* row = rowFor(reveal_);
    reveal_.clear();
    if (!row || !rowsScroll() || !isVisible()) return;
    // The rows are laid out and scrolled now, so the new row shows in this same paint; the
    // scroll area comes to the same range when it takes the rows' new height itself.
    const int area = rowsArea_->minimumHeight();
    rowsHost_->resize(rowsHost_->width(), rowsLayout_->sizeHint().height());
    rowsLayout_->activate();
    QScrollBar* bar = rowsArea_->verticalScrollBar();
    bar->setRange(0, std::max(0, rowsHost_->height() - area));
    const QRect shown = row->geometry();
    if (shown.bottom() + 1 > bar->value() + area) bar->setValue(shown.bottom() + 1 - area);
    else if (shown.top() < bar->value()) bar->setValue(shown.top());
}

void ClockPanel::copyTimes() {
    const std::string text = copyTimesText(planner_.plannedDate(), store_.zoneIDs(),
                                           store_.menuBarZoneID(), store_.zones());
    services_.clipboard.clear();
    services_.clipboard.setText(text);
    copied_ = true;
    // Each copy waits on its own; whichever wait ends first sets the label back.
    const std::uint64_t id = ++lastCopyWait_;
    copyWaits_.emplace(id, services_.delay.after(std::chrono::milliseconds(1500), [this, id] {
        copied_ = false;
        scheduleRefresh();
        // The wait is dropped once its own callback has returned.
        QTimer::singleShot(0, this, [this, id] { copyWaits_.erase(id); });
    }));
    scheduleRefresh();
}

void ClockPanel::launchAtLoginChanged(bool enabled) {
    launchAtLogin_ = enabled;
    const bool ok = enabled ? services_.loginItem.registerItem() : services_.loginItem.unregisterItem();
    if (!ok) {
        // The box shows what is really there. Setting it back is no request of the user's: when
        // registering was refused, unregistering now would delete an entry that is not ours.
        const bool actual = services_.loginItem.isEnabled();
        launchAtLogin_ = actual;
        const QSignalBlocker blocker(loginBox_);
        loginBox_->setChecked(actual);
    }
    scheduleRefresh();
}

std::vector<ClockRow*> ClockPanel::zoneRows() const {
    std::vector<ClockRow*> rows;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<ClockRow*>(rowsLayout_->itemAt(i)->widget())) rows.push_back(row);
    }
    return rows;
}

ClockRow* ClockPanel::rowFor(const std::string& identifier) const {
    auto it = rows_.find(identifier);
    return it == rows_.end() ? nullptr : it->second.row;
}

std::vector<std::string> ClockPanel::shownResults() const {
    std::vector<std::string> ids;
    for (const auto& [id, widget] : results_) ids.push_back(id);
    return ids;
}

void ClockPanel::refresh() {
    refreshPending_ = false;
    refreshing_ = true;
    outOfDate_ = false;
    const Instant shown = planner_.plannedDate();
    const bool shifted = planner_.shifted();
    refreshRows(shown, shifted);
    refreshPlanner();
    refreshResults();
    refreshCopyButton();
    refreshNotice();
    if (loginBox_->isChecked() != launchAtLogin_) {
        const QSignalBlocker blocker(loginBox_);
        loginBox_->setChecked(launchAtLogin_);
    }
    refreshing_ = false;
    if (orderChanged_) updateTabOrder();
    fitHeight();
    revealRow();
    Q_EMIT refreshed();
}

void ClockPanel::refreshRows(Instant shown, bool shifted) {
    const ZoneDatabase& zones = store_.zones();
    const TimeZone user = zones.current();
    localRow_->setInputs({user, true, shown, shifted, user});

    const auto& ids = store_.zoneIDs();
    if (emptyText_->isHidden() != !ids.empty()) emptyText_->setHidden(!ids.empty());
    // The same list as at the last refresh (a minute, the planner, an opening): the same rows in
    // the same order, with the same zones, since the database keeps a zone's rules while it lives.
    RowsMadeFrom madeFrom{shown, shifted, user, store_.now(), store_.menuBarZoneID(), store_.labels()};
    if (ids == listedIDs_) {
        if (madeFrom != rowsMadeFrom_) {
            for (std::size_t i = 0; i < rowsOrder_.size(); ++i)
                rowsOrder_[i]->setInputs({orderZones_[i], false, shown, shifted, user}, ClockRow::Texts::WhenNeeded);
            rowsMadeFrom_ = std::move(madeFrom);
            ++rowsChanges_;
        }
        showRowsInView();
        return;
    }

    // Rows are keyed by identifier, so an open editor survives every refresh.
    ++generation_;
    std::vector<ClockRow*> order;
    order.reserve(ids.size());
    orderZones_.clear();
    // Only the rows in view, and a screenful either side, are shown and get their texts (below);
    // the others when they scroll into view.
    for (const std::string& id : ids) {
        const auto zone = zones.zone(id);
        if (!zone) continue;
        auto [it, added] = rows_.try_emplace(id);
        KeptRow& kept = it->second;
        if (added) kept.row = new ClockRow(store_, false, rowsHost_);
        else if (kept.generation == generation_) continue;  // listed twice
        kept.generation = generation_;
        order.push_back(kept.row);
        orderZones_.push_back(*zone);
        kept.row->setInputs({*zone, false, shown, shifted, user}, ClockRow::Texts::WhenNeeded);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->second.generation == generation_) {
            ++it;
            continue;
        }
        ClockRow* row = it->second.row;
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
        it = rows_.erase(it);
        orderChanged_ = true;
    }
    if (order != rowsOrder_) {
        // Zones are added at the end and taken out anywhere: the rows from the first that moved
        // on are placed again, the rest stay where they are.
        std::size_t same = 0;
        while (same < order.size() && same < rowsOrder_.size() && order[same] == rowsOrder_[same]) ++same;
        for (std::size_t i = same; i < rowsOrder_.size(); ++i) rowsLayout_->removeWidget(rowsOrder_[i]);
        for (std::size_t i = same; i < order.size(); ++i) rowsLayout_->insertWidget(static_cast<int>(i), order[i]);
        rowsOrder_ = std::move(order);
        orderChanged_ = true;
    }
    listedIDs_ = ids;
    rowsMadeFrom_ = std::move(madeFrom);
    // Counted once the rows are all in place: a pass made on the way (a row taken out with the
    // focus moves it) does not stand for them.
    ++rowsChanges_;
    showRowsInView();
}

ClockPanel::RowsBands ClockPanel::rowsBands() const {
    // What the rows area shows, and a screenful above and below it; before the area has its
    // height, the most it can have.
    const int top = rowsArea_->verticalScrollBar()->value();
    const int screenful = std::max({rowsArea_->minimumHeight(), availableHeight(), 1});
    const int view = rowsArea_->minimumHeight() > 0 ? rowsArea_->minimumHeight() : screenful;
    return {{top, top + view}, {top - screenful, top + 2 * screenful}};
}

void ClockPanel::showRowsInView() {
    // Rows out of view are hidden and keep their place (a hidden row's height stays in the
    // layout): an opening then shows, clips and paints only the rows in view, since every shown
    // widget costs at each opening. Where each row is follows from the heights of those above it,
    // laid out yet or not. A screenful either side has its texts ready for scrolling. The first
    // and the last row stay, so Tab and Shift+Tab reach the list from either end; so do the row
    // just above the view and the one just below it, which Tab and Shift+Tab go on to (each
    // comes into view as it takes the focus), and the row with the focus (an open editor has it).
    const RowsShownFor shownFor{rowsBands(), QApplication::focusWidget(), rowsChanges_};
    if (shownFor == rowsShownFor_) {
        if (orderChanged_ && !refreshing_) updateTabOrder();
        return;
    }
    const RowsBands& bands = shownFor.bands;
    const QWidget* focus = shownFor.focus;
    std::vector<bool> inView(rowsOrder_.size());
    int y = 0;
    for (std::size_t i = 0; i < rowsOrder_.size(); ++i) {
        ClockRow* row = rowsOrder_[i];
        const int height = row->sizeHint().height();
        const auto within = [&](std::pair<int, int> band) { return y + height > band.first && y < band.second; };
        inView[i] = within(bands.view);
        if (within(bands.texts)) row->fillTexts();
        y += height;
    }
    shownRows_.clear();
    std::vector<std::size_t> buttonsMade;
    for (std::size_t i = 0; i < rowsOrder_.size(); ++i) {
        ClockRow* row = rowsOrder_[i];
        const bool beside = (i > 0 && inView[i - 1]) || (i + 1 < rowsOrder_.size() && inView[i + 1]);
        const bool kept = inView[i] || beside || i == 0 || i + 1 == rowsOrder_.size() ||
                          (focus && row->isAncestorOf(focus));
        if (kept) {
            if (row->ensureButtons()) buttonsMade.push_back(i);
            if (row->isHidden()) row->show();
            shownRows_.push_back(row);
        } else if (!row->isHidden()) {
            row->hide();
        }
    }
    rowsShownFor_ = shownFor;
    // Buttons made for rows coming into view take their place in the Tab order.
    if (!buttonsMade.empty() && !orderChanged_ && !placeInTabOrder(buttonsMade)) orderChanged_ = true;
    if (orderChanged_ && !refreshing_) updateTabOrder();
}

void ClockPanel::refreshPlanner() {
    const std::int64_t steps = planner_.steps();
    const QString own = qs(plannerHeaderText(steps));
    // What "next time that suits everyone" said, until the planner moves on or the list changes.
    if (!suitableCaption_.isEmpty() && (steps != suitableSteps_ || store_.zoneIDs() != suitableZones_))
        suitableCaption_.clear();
    const bool note = !suitableCaption_.isEmpty();
    const QString caption = note ? suitableCaption_ : own;
    if (caption_->text() != caption) caption_->setText(caption);
    slider_->setValueText(steps == 0 ? QStringLiteral("Now") : own);
    style::setForeground(caption_, planner_.shifted() ? style::accent(palette()) : style::secondary(palette()));
    if (nowButton_->isHidden() == planner_.shifted()) nowButton_->setHidden(!planner_.shifted());
    // A note is longer than the planner's own captions: it wraps in the room beside "Now" and
    // "Copy", at the height that takes, rather than widening the panel.
    const QSize before = caption_->maximumSize();
    if (caption_->wordWrap() != note) caption_->setWordWrap(note);
    if (note) {
        const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        const int gap = spacing >= 0 ? spacing : 6;
        int room = width() - 2 * padding - gap - copyButton_->sizeHint().width();
        if (planner_.shifted()) room -= nowButton_->sizeHint().width() + gap;
        room = std::max(room, 1);
        caption_->setFixedSize(room, caption_->heightForWidth(room));
    } else if (caption_->minimumWidth() != 0 || caption_->maximumHeight() != QWIDGETSIZE_MAX) {
        caption_->setMinimumSize(0, 0);
        caption_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // Laid out now, so the panel's height that follows at the end of this refresh counts it.
    if (caption_->maximumSize() != before) layout()->activate();
    const int sliderValue = static_cast<int>(steps * sliderScale);
    if (slider_->value() != sliderValue && !slider_->isSliderDown()) {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(sliderValue);
    }
}

void ClockPanel::refreshResults() {
    if (addField_->text().toStdString() != search_) addField_->setText(qs(search_));
    const auto ids = searchZones(search_, store_.zoneIDs(), store_.zones(), services_.text);
    const ZoneDatabase& zones = store_.zones();
    const bool same = ids.size() == results_.size() &&
                      std::equal(ids.begin(), ids.end(), results_.begin(),
                                 [](const std::string& id, const auto& shown) { return id == shown.first; });
    if (!same) {
        for (auto& [id, widget] : results_) {
            resultsLayout_->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
        results_.clear();
        for (const std::string& id : ids) {
            auto* button = new ResultButton(qs(cityName(id)), resultsHost_);
            connect(button, &QAbstractButton::clicked, this, [this, id] { chooseSearchResult(id); });
            button->installEventFilter(this);
            resultsLayout_->addWidget(button);
            button->show();  // now, so the height below counts it
            results_.emplace_back(id, button);
        }
        // Their host takes its new height now, so the panel's height below follows at once. New
        // results show from the first, the one Return adds.
        resultsLayout_->activate();
        resultsArea_->verticalScrollBar()->setValue(0);
        orderChanged_ = true;
    }
    for (auto& [id, widget] : results_) {
        const auto zone = zones.zone(id);
        if (!zone) continue;
        // Always the current minute, never the planner's.
        const QString detail = qs(regionName(id)) + QStringLiteral(" \u00B7 ") +
                               qs(formatDate(store_.now(), "h:mm a", *zone));
        static_cast<ResultButton*>(widget)->setDetail(detail, style::secondary(palette()));
    }
}

void ClockPanel::refreshCopyButton() {
    const QString title = copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy");
    if (copyButton_->text() != title) {
        copyButton_->setText(title);
        copyButton_->setIcon(symbolIcon(copied_ ? Symbol::Checkmark : Symbol::Copy,
                                        style::primary(palette()), 12));
    }
}

void ClockPanel::refreshNotice() {
    const std::string problem = store_.savingProblem();
    if (problem == shownNotice_) return;
    shownNotice_ = problem;
    const QString text = qs(problem);
    notice_->setText(text);
    notice_->setAccessibleName(text);
    notice_->setHidden(text.isEmpty());
    if (!text.isEmpty()) {
        // Wrapped to the panel's width, at the height that takes, so the panel's own height
        // follows from plain size hints.
        const QMargins m = layout()->contentsMargins();
        notice_->setFixedHeight(notice_->heightForWidth(width() - m.left() - m.right()));
    }
}

bool ClockPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) fitWidth();
    return handled;
}


void ClockPanel::applyColours() {
    for (QWidget* line : dividers_) line->update();
    const QPalette pal = palette();
    style::setForeground(emptyText_, style::secondary(pal));
    backButton_->setIcon(symbolIcon(Symbol::ChevronLeft, style::primary(pal)));
    forwardButton_->setIcon(symbolIcon(Symbol::ChevronRight, style::primary(pal)));
    suitableButton_->setIcon(symbolIcon(Symbol::SkipForward, style::primary(pal)));
    copyButton_->setIcon(symbolIcon(copied_ ? Symbol::Checkmark : Symbol::Copy, style::primary(pal), 12));
    copyButton_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

void ClockPanel::changeEvent(QEvent* event) {
    // A new theme, or new colours of the window (the panel's own palette is never set).
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        applyColours();
        scheduleRefresh();
    }
    QWidget::changeEvent(event);
}

void ClockPanel::hideEvent(QHideEvent* event) {
    // Taken off the screen: nothing of the panel runs until it shows again, and the planner
    // goes back to now for the next opening.
    dormant_ = true;
    suitableCaption_.clear();
    setSteps(0);
    QWidget::hideEvent(event);
}

void ClockPanel::showEvent(QShowEvent* event) {
    // Up to date before its first paint, with whatever changed while it was away.
    dormant_ = false;
    if (outOfDate_) refresh();
    QWidget::showEvent(event);
}

}  // namespace kestrelwick
