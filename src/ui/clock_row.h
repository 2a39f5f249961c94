#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "model/clock_store.h"
#include "platform/time_zone.h"
#include "timecalc/zone_comparison.h"

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace kestrelwick {

class ElidedLabel;
class StatusDot;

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
class ClockRow final : public QWidget {
    Q_OBJECT
public:
    ClockRow(ClockStore& store, bool isLocal, QWidget* parent = nullptr);

    void update(const RowInputs& inputs);

    void beginEditing();
    void commitEditing();
    void cancelEditing();
    void showInMenuBar();
    void removeCity();

    bool isEditing() const { return editing_; }
    const QString& draft() const { return draft_; }
    // The client-name editor, made the first time it is needed; none for the user's own row.
    QLineEdit* editor();
    // The row as a screen reader says it: "Tokyo, 7:46 AM, Tomorrow, 9 hrs ahead, early or
    // evening". Made when asked, so rows cost nothing extra while no screen reader listens.
    QString spokenName() const;
    // The row's focusable controls, in the order Tab visits them.
    std::vector<QWidget*> focusOrder() const;
    // The context menu as it would open now; none for the user's own row.
    std::unique_ptr<QMenu> buildContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<std::string> clientLabel() const;
    std::string identifier() const;
    void applyEditingState();
    void applyColours();
    ElidedLabel* relationLabel();

    ClockStore& store_;
    bool isLocal_;
    std::optional<RowInputs> inputs_;
    bool editing_ = false;
    QString draft_;

    StatusDot* dot_;
    ElidedLabel* headline_;
    QLineEdit* editor_ = nullptr;
    ElidedLabel* caption1_;
    ElidedLabel* caption2_;
    ElidedLabel* time_;
    ElidedLabel* day_;
    ElidedLabel* relation_ = nullptr;
    QVBoxLayout* timeBlock_;
    QVBoxLayout* nameBlock_;
    QToolButton* star_ = nullptr;
    QToolButton* pencil_ = nullptr;
    QToolButton* remove_ = nullptr;
    bool isMenuBarZone_ = false;
    std::string shownCity_;     // the city the buttons' accessible names were made for
    QString shownToolTip_;
    QString spokenCity_, spokenLabel_, spokenOffset_, spokenRelation_;
    WorkStatus spokenWorkStatus_ = WorkStatus::OffHours;
};

}  // namespace kestrelwick
