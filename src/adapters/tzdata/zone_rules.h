#pragma once

// One zone's rules: its offsets, abbreviations and changes from 1900 to 2100 from a table of its
// changes made on first use (a lookup is then a binary search), outside that span from Qt.

#include <QTimeZone>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/tzdata/tzif_file.h"

namespace kestrelwick {

class QtZoneDatabase::Rules final : public ZoneRules {
public:
    // The span the table covers.
    static constexpr qint64 tableStart = -2208988800;  // 1900-01-01
    static constexpr qint64 tableEnd = 4102444800;     // 2100-01-01

    // A zone as Qt reads it.
    Rules(std::string identifier, QTimeZone zone);
    // A zone given by a file's own changes (from tableStart on), then by `tail`: the rule the file
    // closes with (`ruled`), or with none, no further change.
    Rules(std::string identifier, const std::vector<FileChange>& changes, QTimeZone tail,
          bool ruled);

    const std::string& identifier() const override { return identifier_; }
    ZoneOffset offsetAt(Instant t) const override;
    std::optional<OffsetChange> nextOffsetChange(Instant from, Instant until) const override;

private:
    // Sixteen bytes: a zone's table runs to a few hundred of these, and each listed zone has one.
    struct Transition {
        qint64 atUtc;
        qint32 offset;
        std::uint16_t abbreviation;  // in abbreviations_
    };

    std::optional<OffsetChange> nextFromQt(qint64 from, qint64 to, int current) const;
    ZoneOffset direct(qint64 seconds) const;
    void buildTable() const;
    void extendTable(qint64 seconds) const;
    void append(qint64 from, qint64 to) const;
    // The abbreviation's place in abbreviations_, added there the first time.
    std::uint16_t intern(const QString& abbreviation) const;
    std::uint16_t intern(std::string_view abbreviation) const;
    ZoneOffset offsetOf(const Transition& t) const { return {t.offset, *abbreviations_[t.abbreviation]}; }

    std::string identifier_;
    QTimeZone zone_;
    mutable std::vector<Transition> table_;
    mutable qint64 knownUntil_ = tableStart;  // the table is complete before this instant
    mutable bool pastWrittenChanges_ = false;
    // The zone's abbreviations, each kept once for every zone of the program (see intern), so
    // the views handed out stay valid for as long as the program runs.
    mutable std::vector<const std::string*> abbreviations_;
};

}  // namespace kestrelwick
