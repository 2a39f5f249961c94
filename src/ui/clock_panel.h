#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/clock_store.h"
#include "core/time/time_planner.h"
#include "ports/clock.h"
#include "ports/desktop_services.h"
#include "ports/text_service.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace kestrelwick {

class ClockRow;
class PlannerSlider;
class RowsLayout;

// What the panel reaches the desktop through.
struct PanelServices {
    const TextService& text;
    Clipboard& clipboard;
    ContinuousDelay& delay;
    LoginItemService& loginItem;
    std::function<void()> quit;
};

// The panel: the user's own zone, the listed zones, the planner, the add field with its results
// and the footer. Store changes schedule one refresh for the next turn of the event loop, which
// derives everything again from the store and the panel's own state.
class ClockPanel final : public QWidget {
    Q_OBJECT
public:
    // The width at the usual font sizes; a larger font widens the panel (see fitWidth).
    static constexpr int panelWidth = 340;
    static constexpr int padding = 14;

    // Now: the rows are made and filled at once. WhenShown: a panel made ahead of its first
    // opening, which makes and fills its rows only when it is shown.
    enum class Start { Now, WhenShown };
    ClockPanel(ClockStore& store, PanelServices services, QWidget* parent = nullptr, Start start = Start::Now);
    ~ClockPanel() override;

    // Loads the fonts the panel and its rows paint in, for a panel made ahead of its opening.
    void loadFonts() const;

    // View state.
    const std::string& search() const { return search_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    const TimePlanner& planner() const { return planner_; }
    bool copied() const { return copied_; }

    void setSteps(std::int64_t steps);
    // On to the next step at which the user and every listed zone are in working hours (or the
    // best one short of that); the planner's caption says so while the planner stays there, and
    // says why where it cannot move.
    void moveToSuitableTime();
    void setSearch(const QString& text);
    void submitSearch();
    void chooseSearchResult(const std::string& identifier);
    void copyTimes();
    void launchAtLoginChanged(bool enabled);

    // Derives everything shown from the store and the view state, now.
    void refresh();
    // The height of the area the panel opens in (the available area of its screen); the panel is
    // never taller, and when its content would be, the listed zones' rows scroll, and the search
    // results too once the rows are down to one. Until it is set, the available height of the
    // panel's own screen.
    void setAvailableHeight(int height);
    int availableHeight() const;
    // Whether the listed zones' rows are in a scrolling area shorter than they are; the same for
    // the search results.
    bool rowsScroll() const;
    bool resultsScroll() const;
    bool refreshPending() const { return refreshPending_; }

    ClockRow* localRow() const { return localRow_; }
    // The rows of the listed zones, top to bottom.
    std::vector<ClockRow*> zoneRows() const;
    ClockRow* rowFor(const std::string& identifier) const;
    // What holds the rows of the listed zones, in view or not, and those of them that are shown
    // (those in view, and the few kept for Tab), top to bottom.
    QWidget* rowsHost() const { return rowsHost_; }
    const std::vector<ClockRow*>& shownRows() const { return shownRows_; }
    // The identifiers of the result buttons, top to bottom.
    std::vector<std::string> shownResults() const;

Q_SIGNALS:
    void refreshed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The panel is made top to bottom: the rows, the planner bar, the add field with its results,
    // the notice and footer; then what each control does.
    void buildRows(QVBoxLayout* layout);
    void buildPlanner(QVBoxLayout* layout);
    void buildAddField(QVBoxLayout* layout);
    void buildFooter(QVBoxLayout* layout);
    void connectActions();
    void scheduleRefresh();
    void refreshRows(Instant shown, bool shifted);
    // Heights in the rows' own coordinates: the rows between `view`'s are in view and shown; the
    // others are hidden (keeping their place) and shown when they come in. Those between
    // `texts`' (a screenful either side) have their texts kept up to date; the others get theirs
    // when they come near.
    struct RowsBands {
        std::pair<int, int> view, texts;
        bool operator==(const RowsBands&) const = default;
    };
    RowsBands rowsBands() const;
    void showRowsInView();
    // What the rows were last shown and hidden for: the bands, the focus, and the rows' order and
    // inputs (rowsChanges_, counted at each refresh that changed them; a row's height changes
    // only with its inputs). With the same, the same rows are shown, and an opening passes over
    // none of them.
    struct RowsShownFor {
        RowsBands bands;
        const QWidget* focus = nullptr;
        std::uint64_t rows = 0;
        bool operator==(const RowsShownFor&) const = default;
    };
    std::optional<RowsShownFor> rowsShownFor_;
    std::vector<ClockRow*> shownRows_;
    std::uint64_t rowsChanges_ = 0;
    void refreshPlanner();
    void refreshResults();
    void refreshCopyButton();
    void refreshNotice();
    void applyColours();
    // Keeps the panel within the available height and exactly as tall as its content.
    void fitHeight();
    // As wide as the default texts need at the panel's font, and never narrower than panelWidth.
    void fitWidth();
    // A zone the panel added (the list grew from `before`) is scrolled into view at the next refresh.
    void revealAdded(std::size_t before);
    void revealRow();
    // Tab goes through the panel top to bottom: rows, planner (Now, Copy, back, slider, forward,
    // next time that suits everyone), add field, results, footer.
    void updateTabOrder();
    // The buttons just made for `rows` (indexes into rowsOrder_, top to bottom) put in their
    // place in the Tab order without going through every row again; false where the whole
    // order is to be made again instead.
    bool placeInTabOrder(const std::vector<std::size_t>& rows);
    bool resultKey(QWidget* result, int key);

    ClockStore& store_;
    PanelServices services_;
    Signal::Connection storeConnection_;
    bool refreshPending_ = false;
    bool refreshing_ = false;

    std::string search_;
    bool launchAtLogin_ = false;
    TimePlanner planner_;
    bool copied_ = false;
    std::map<std::uint64_t, std::unique_ptr<Subscription>> copyWaits_;
    std::uint64_t lastCopyWait_ = 0;

    ClockRow* localRow_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QScrollArea* rowsArea_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    RowsLayout* rowsLayout_ = nullptr;
    int availableHeight_ = 0;
    bool fitting_ = false;
    std::string reveal_;
    bool orderChanged_ = true;
    std::vector<QWidget*> dividers_;
    struct KeptRow {
        ClockRow* row = nullptr;
        std::uint64_t generation = 0;  // of the last refresh that listed it
    };
    std::map<std::string, KeptRow> rows_;
    std::uint64_t generation_ = 0;
    std::vector<ClockRow*> rowsOrder_;  // as they are in the layout
    std::vector<TimeZone> orderZones_;  // the zone of each, in the same order
    std::vector<std::string> listedIDs_;  // the store's list they were made for
    // What the listed rows were last made from besides their zones. With the same list, no row
    // can show anything else (a row follows a new theme by itself), so a refresh such as an
    // opening within the minute leaves them all as they are without asking each.
    struct RowsMadeFrom {
        Instant shown;
        bool shifted = false;
        TimeZone user;
        Instant now;
        std::string menuBar;
        StringMap labels;
        bool operator==(const RowsMadeFrom& other) const {
            return shown == other.shown && shifted == other.shifted && user.sameRules(other.user) &&
                   now == other.now && menuBar == other.menuBar && labels == other.labels;
        }
    };
    std::optional<RowsMadeFrom> rowsMadeFrom_;
    // Hidden after it was shown: store changes only mark it out of date until it shows again.
    bool dormant_ = false;
    bool outOfDate_ = false;
    QLabel* caption_ = nullptr;
    QPushButton* nowButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* backButton_ = nullptr;
    QToolButton* forwardButton_ = nullptr;
    QToolButton* suitableButton_ = nullptr;
    // What the last "next time that suits everyone" said, the step it left the planner at and the
    // zones it was for: shown in the planner's caption while both are still so.
    QString suitableCaption_;
    std::int64_t suitableSteps_ = 0;
    std::vector<std::string> suitableZones_;
    PlannerSlider* slider_ = nullptr;
    QLineEdit* addField_ = nullptr;
    QScrollArea* resultsArea_ = nullptr;
    QWidget* resultsHost_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    std::vector<std::pair<std::string, QWidget*>> results_;
    QLabel* notice_ = nullptr;
    std::string shownNotice_;
    QCheckBox* loginBox_ = nullptr;
    QPushButton* quitButton_ = nullptr;
};

}  // namespace kestrelwick
