// The system's zone as glibc finds it: from TZ (an identifier, a path or a POSIX rule) or the
// localtime file (its link target, the zone whose file it copies, or the file's own rules).

#include "adapters/tzdata/qt_time_zones.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "adapters/tzdata/abbreviations.h"
#include "adapters/tzdata/posix_rule.h"
#include "adapters/tzdata/tzif_file.h"
#include "adapters/tzdata/zone_identifier.h"
#include "adapters/tzdata/zone_rules.h"

namespace kestrelwick {

// The system's zone as glibc reads it. TZ unset: the localtime file. Empty: UTC. After an optional
// ':', a path (to a zone file, a link to one or a copy of one) or an identifier under the zone
// directory; without ':', a POSIX rule too. Anything else is UTC, as it is for glibc.
const QtZoneDatabase::Rules* QtZoneDatabase::systemRules() const {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return rulesForPath(options_.localTimePath);
    std::string_view value(tz);
    const bool colon = value.starts_with(':');
    if (colon) value.remove_prefix(1);
    if (value.empty()) return colon ? rulesForPath(options_.localTimePath) : nullptr;
    if (value.front() == '/') {
        return rulesForPath(QString::fromLocal8Bit(value.data(), value.size()));
    }
    if (const Rules* rules = rulesFor(std::string(value))) return rules;
    return colon ? nullptr : rulesForPosixRule(std::string(value));
}

// A path names the zone whose file it is under the zone directory (also through links, and
// through a "zoneinfo" directory elsewhere); a file with no such name gives its content.
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForPath(const QString& path) const {
    const QString zoneDirectory = QDir::cleanPath(options_.zoneInfoDirectory) + u'/';
    const QString elsewhere = QStringLiteral("/zoneinfo/");
    QString current = QDir::cleanPath(path);
    for (int hop = 0; hop < 40; ++hop) {
        QString rest;
        if (current.startsWith(zoneDirectory)) {
            rest = current.mid(zoneDirectory.size());
        } else if (const qsizetype at = current.lastIndexOf(elsewhere); at >= 0) {
            rest = current.mid(at + elsewhere.size());
        }
        if (rest.startsWith(QStringLiteral("posix/"))) rest = rest.mid(6);  // the same files
        if (!rest.isEmpty()) {
            if (const Rules* rules = rulesFor(rest.toStdString())) return rules;
        }
        const QByteArray local = current.toLocal8Bit();
        char target[PATH_MAX];
        const ssize_t n = ::readlink(local.constData(), target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) break;
        QString next = QString::fromLocal8Bit(target, n);
        if (!next.startsWith(u'/')) next = QFileInfo(current).path() + u'/' + next;
        current = QDir::cleanPath(next);
    }
    return rulesForFileContent(current);
}

// A zone file known only by its content (a localtime file copied rather than linked): the zone
// whose file under the zone directory is the same, byte for byte; else the file's own changes and
// closing rule. Read again only when the file changes.
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForFileContent(const QString& path) const {
    struct stat info {};
    const QByteArray local = path.toLocal8Bit();
    if (::stat(local.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const std::int64_t changed =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (lastRead_.path == path && lastRead_.device == info.st_dev &&
        lastRead_.inode == info.st_ino && lastRead_.size == info.st_size &&
        lastRead_.changed == changed) {
        return lastRead_.rules;
    }
    lastRead_ = {path, info.st_dev, info.st_ino, info.st_size, changed, nullptr};
    constexpr qint64 largest = 1 << 20;
    QFile file(path);
    if (info.st_size > largest || !file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray content = file.read(largest);
    if (!content.startsWith("TZif")) return nullptr;

    const QString zoneDirectory = options_.zoneInfoDirectory + u'/';
    for (const KnownZone& known : known_) {
        if (!isSafeIdentifier(known.identifier)) continue;
        const QFileInfo candidate(zoneDirectory + QString::fromStdString(known.identifier));
        // A link stands for its target, which is a file of its own.
        if (candidate.isSymLink() || candidate.size() != content.size()) continue;
        QFile other(candidate.filePath());
        if (!other.open(QIODevice::ReadOnly) || other.readAll() != content) continue;
        if (const Rules* rules = rulesFor(known.identifier)) return lastRead_.rules = rules;
    }
    // A file of no zone of the database: its own changes, then its rule.
    lastRead_.rules = rulesForZoneFile(content);
    return lastRead_.rules;
}

// A POSIX rule is named by its standard time's abbreviation in the engine's form ("CET",
// "GMT+3:30"). Where a zone of the database has that identifier and reads differently (EST, a
// fixed zone, against a rule with daylight time), it is named by the rule up to its dates, so a
// stored copy of the name never gives the other zone. Zones are never looked up by these names.
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForPosixRule(const std::string& rule) const {
    const std::string key = "\x01rule:" + rule;
    if (auto it = rules_.find(key); it != rules_.end()) return it->second.get();
    if (missing_.contains(key)) return nullptr;
    const std::optional<std::string> standard = posixRuleStandardName(rule);
    QTimeZone zone;
    if (standard) zone = QTimeZone(QByteArray::fromStdString(rule));
    if (!zone.isValid()) {
        missing_.insert(key);
        return nullptr;
    }
    const std::string name = gmtFormAbbreviation(QString::fromStdString(*standard));
    auto rules = std::make_unique<Rules>(name, zone);
    if (!agreesWithZoneNamed(*rules)) {
        rules = std::make_unique<Rules>(rule.substr(0, rule.find(',')), zone);
    }
    return rules_.emplace(key, std::move(rules)).first->second.get();
}

// Whether the database's zone of the identifier `rules` has, if there is one, reads the same.
bool QtZoneDatabase::agreesWithZoneNamed(const Rules& rules) const {
    const Rules* same = rulesFor(rules.identifier());
    if (!same) return true;
    const Instant january{1768478400}, july{1784116800};  // 2026-01-15, 2026-07-15 noon
    for (const Instant t : {january, july}) {
        if (same->offsetAt(t).seconds != rules.offsetAt(t).seconds) return false;
    }
    return true;
}

// A zone file of its own, named like a POSIX rule by its closing rule's standard abbreviation
// (or the abbreviation of its last state), or else by "localtime".
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForZoneFile(const QByteArray& content) const {
    const std::string key = "\x01file:" + content.toStdString();
    if (auto it = rules_.find(key); it != rules_.end()) return it->second.get();
    const std::optional<ZoneFile> file = readZoneFile(content, Rules::tableStart, Rules::tableEnd);
    if (!file) return nullptr;
    std::optional<std::string> standard;
    QTimeZone tail;
    if (!file->rule.empty()) standard = posixRuleStandardName(file->rule);
    if (standard) tail = QTimeZone(QByteArray::fromStdString(file->rule));
    const bool ruled = tail.isValid();
    if (!ruled) {
        standard = file->changes.back().abbreviation.toStdString();
        tail = QTimeZone(file->changes.back().offset);
    }
    std::string name = gmtFormAbbreviation(QString::fromStdString(*standard));
    auto rules = std::make_unique<Rules>(name, file->changes, tail, ruled);
    if (name.empty() || !agreesWithZoneNamed(*rules)) {
        rules = std::make_unique<Rules>("localtime", file->changes, tail, ruled);
    }
    return rules_.emplace(key, std::move(rules)).first->second.get();
}

}  // namespace kestrelwick
