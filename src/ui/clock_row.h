#pragma once

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/store/clock_store.h"
#include "core/time/zone_comparison.h"
#include "ports/time_zone.h"
#include "ui/text_line.h"

class QLineEdit;
class QMenu;
class QToolButton;

namespace kestrelwick {

// What the panel hands a row at every refresh.
struct RowInputs {
    TimeZone tz;
    bool isLocal = false;
    Instant date;
    bool shifted = false;
    TimeZone userZone;  // read once per refresh, for the offsets and day relations
};

// One zone of the panel: status dot, name and captions, time and date, and for added cities the
// star, pencil and remove buttons, a context menu and the client-name editor. Everything shown is
// derived again from the inputs and the store at every update; only the editor state is kept.
// The row paints its dot and texts itself (a panel of forty rows would otherwise be some three
// hundred labels, each shown, laid out and painted on its own at every opening); the buttons and
// the editor are widgets of their own.
class ClockRow final : public QWidget {
    Q_OBJECT
public:
    // The texts a row shows: its name (the client name, or the city), then below it the
    // abbreviation with the offset from the user (or the status, in the user's own row) and
    // the status (with the city when there is a client name); on the right the time, the date
    // and, on another day than the user's, "Yesterday" or "Tomorrow"; under all of them, while
    // the zone's clocks change within a week, what the change is ("Clocks go back 1 hr on Sun,
    // Oct 25").
    enum class Part { Headline, Caption1, Caption2, Time, Day, Relation, ClockChange };
    static constexpr std::size_t partCount = 7;

    ClockRow(ClockStore& store, bool isLocal, QWidget* parent = nullptr);
    ~ClockRow() override;

    // The font `part` is painted in, for a row whose own font is `base`.
    static QFont partFont(Part part, const QFont& base);
    // Loads the fonts of rows whose own font is `base`, so that the first row made measures and
    // paints without waiting for them.
    static void loadFonts(const QFont& base);

    // The width a row whose own font is `base` needs to show the panel's own texts whole in its
    // captions and time column ("AEDT \u00B7 10h 30m behind", "Same time as you", "Early /
    // evening", "12:59 PM", "Wed, Sep 30", "Yesterday"), beside the shortest names.
    static int widthForTexts(const QFont& base, bool isLocal);

    // Now: every text is made at once. WhenNeeded: for a row out of view, only what its height,
    // buttons and name depend on; its other texts are made by fillTexts(), or when asked for.
    enum class Texts { Now, WhenNeeded };
    // What the row shows from now on, with the store's state of this moment.
    void setInputs(const RowInputs& inputs, Texts texts = Texts::Now);
    void fillTexts();
    // An added city's star, pencil and remove buttons, made the first time the row is shown (a
    // row far from view is hidden and has none); returns whether they were made now.
    bool ensureButtons();
    bool textsPending() const { return textsPending_; }

    // An added city's buttons: what assistive technology is told each is for (the same before they
    // are made), and each button, or none before it is made and in the user's own row.
    enum class Button { Star, Pencil, Remove };
    struct ButtonTexts {
        QString name, description;
    };
    ButtonTexts buttonTexts(Button button) const;
    QToolButton* button(Button button) const;
    bool isLocal() const { return isLocal_; }
    // Whether the store has this row's zone in the menu bar now.
    bool isMenuBarZone() const;

    void beginEditing();
    void commitEditing();
    void cancelEditing();
    void showInMenuBar();
    void removeCity();

    bool isEditing() const { return editing_; }
    const QString& draft() const { return draft_; }
    // The client-name editor, made the first time it is needed; none for the user's own row.
    QLineEdit* editor();
    // The row as a screen reader says it: "Tokyo, 7:46 AM, Wed, Jan 17, Tomorrow, JST, 9 hrs
    // ahead, early or evening", and the coming clock change where the row shows one. Made when asked, so rows cost nothing extra while no screen
    // reader listens.
    QString spokenName() const;
    // The row's focusable controls, in the order Tab visits them.
    std::vector<QWidget*> focusOrder() const;
    // The context menu as it would open now; none for the user's own row.
    std::unique_ptr<QMenu> buildContextMenu();

    // What `part` shows, whole; nothing while it is not shown.
    std::optional<QString> text(Part part) const;
    // As it is painted at the row's present width: all of it, or its start and "…".
    QString paintedText(Part part) const;
    QColor colour(Part part) const {
        ensureTexts();
        return parts_[index(part)].colour;
    }
    // Where it is painted; empty while it is not shown.
    QRect partRect(Part part) const;
    QColor statusColour() const {
        ensureTexts();
        return statusColour_;
    }
    QRect statusRect() const {
        ensureTexts();
        return dotRect_;
    }
    // The tooltip at `point`: the status on the dot, the whole name on the name.
    QString toolTipAt(QPoint point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Shown {
        TextLine line;
        QColor colour;
        bool visible = true;
        QRect rect;
    };
    static constexpr std::size_t index(Part part) { return static_cast<std::size_t>(part); }
    static QFont makePartFont(Part part, const QFont& base);
    Shown& part(Part p) { return parts_[index(p)]; }
    const Shown& part(Part p) const { return parts_[index(p)]; }
    // Sets a part's text, colour or visibility, repainting what changed and laying the row out
    // again when a size changed.
    void setText(Part p, const QString& text);
    void setColour(Part p, const QColor& colour);
    void setVisible(Part p, bool visible);
    // The heights of the lines shown in the name's column (the editor in the name's place while
    // it is open) and in the time's.
    template <std::size_t N>
    std::vector<Part> shownOf(const Part (&column)[N]) const;
    std::vector<int> heightsOf(const std::vector<Part>& shown) const;
    std::vector<int> nameHeights() const;
    std::vector<int> timeHeights() const;
    // The height of the columns, and of everything with the clock-change line under them.
    int columnsHeight() const;
    int contentHeight() const;
    void layOut();

    std::optional<std::string> clientLabel() const;
    std::string identifier() const;
    void applyEditingState();
    void applyColours();
    void ensureTexts() const;
    void applyButtonStates();

    ClockStore& store_;
    bool isLocal_;
    std::optional<RowInputs> inputs_;
    bool editing_ = false;
    QString draft_;

    std::array<Shown, partCount> parts_;
    QColor statusColour_;
    QString statusText_;
    QRect dotRect_;
    bool layoutPending_ = true;
    bool textsPending_ = false;
    QLineEdit* editor_ = nullptr;
    QToolButton* star_ = nullptr;
    QToolButton* pencil_ = nullptr;
    QToolButton* remove_ = nullptr;
    bool isMenuBarZone_ = false;
    std::string shownCity_;     // the city the buttons' accessible names were made for
    bool shownLabelled_ = false;  // whether the pencil's texts were made for a row with a client name
    QString spokenCity_, spokenLabel_, spokenAbbreviation_, spokenOffset_, spokenRelation_;
    WorkStatus spokenWorkStatus_ = WorkStatus::OffHours;
    // The clock-change line as last worked out, and for what: it follows the store's minute and
    // the zones, not the planner, so a planner step does not work it out again.
    struct ChangeFound {
        double now = 0;
        std::string zone, user;
        std::optional<std::string> line;
    };
    std::optional<ChangeFound> changeFound_;
    // The state of the store the row was last made with (its client name, whether it is the
    // menu-bar zone, the minute): with the same inputs, the same state shows the same, and a
    // refresh leaves such a row as it is. Forgotten when the row's colours change.
    struct Applied {
        std::optional<std::string> label;
        bool menuBar = false;
        double now = 0;
    };
    std::optional<Applied> applied_;
    bool sameAsApplied(const RowInputs& inputs) const;
    // The size hint, worked out again only when what it depends on changes.
    mutable std::optional<QSize> sizeHint_;
    void geometryChanged() {
        layoutPending_ = true;
        sizeHint_.reset();
    }
};

}  // namespace kestrelwick
