#pragma once

#include <QString>

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ports/text_service.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// The zone database of the system's tzdata, through QTimeZone.
class QtZoneDatabase final : public ZoneDatabase {
public:
    struct Options {
        // Where the tz files are; identifiers outside Qt's list are accepted when a file here
        // names them.
        QString zoneInfoDirectory = QStringLiteral("/usr/share/zoneinfo");
        // The file that gives the system's zone when TZ does not name one, as glibc reads it.
        QString localTimePath = QStringLiteral("/etc/localtime");
        // The user's zone identifier, read at every use. By default the system's, from TZ (an
        // identifier, a path, either after ':', or a POSIX rule) or else the localtime file (its
        // link target, else the zone whose file it copies, else the file's own changes and rule).
        std::function<std::string()> currentZoneID;
        // The identifiers to offer; Qt's list without its synthetic "UTC+hh:mm" ids by default.
        std::function<std::vector<std::string>()> knownIdentifiers;
    };

    QtZoneDatabase(const TextService& textService, Options options);
    explicit QtZoneDatabase(const TextService& textService);
    ~QtZoneDatabase() override;

    std::optional<TimeZone> zone(std::string_view identifier) const override;
    TimeZone current() const override;
    std::optional<TimeZone> zoneForAbbreviation(std::string_view abbreviation) const override;
    const std::vector<KnownZone>& knownZones() const override;
    void resetSystemTimeZone() override {}

    class Rules;

private:
    const Rules* rulesFor(const std::string& identifier) const;
    bool isZoneFile(const std::string& identifier) const;
    // Finding the system's zone (system_zone.cpp).
    const Rules* systemRules() const;
    const Rules* rulesForPath(const QString& path) const;
    const Rules* rulesForFileContent(const QString& path) const;
    const Rules* rulesForPosixRule(const std::string& rule) const;
    const Rules* rulesForZoneFile(const QByteArray& content) const;
    bool agreesWithZoneNamed(const Rules& rules) const;

    Options options_;
    std::vector<KnownZone> known_;
    std::unordered_set<std::string> knownSet_;
    mutable std::unordered_map<std::string, std::unique_ptr<Rules>> rules_;
    mutable std::unordered_set<std::string> missing_;
    std::unique_ptr<Rules> fallbackUtc_;
    // The last zone file read for its content, by identity and change time, and what it gave.
    struct ReadFile {
        QString path;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, changed = 0;
        const Rules* rules = nullptr;
    };
    mutable ReadFile lastRead_;
};

}  // namespace kestrelwick
