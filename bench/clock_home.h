#pragma once
// A home of its own for one run of the program: a settings file listing the given zones, and the
// environment that points the program at it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTimeZone>

namespace kestrelwick::bench {

// Every zone file's name under the system's zone directory, posix/ and right/ included.
inline QStringList zoneFileNames() {
    QStringList names;
    const QString root = QStringLiteral("/usr/share/zoneinfo/");
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.read(4) != "TZif") continue;
        names.append(path.mid(root.size()));
    }
    names.sort();
    return names;
}

// The first `count` zones with a region, in the system's order (fewer if it knows fewer).
inline QStringList firstZones(int count) {
    QStringList ids;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        if (ids.size() == count) break;
        if (id.contains('/')) ids.append(QString::fromLatin1(id));
    }
    return ids;
}

inline bool prepareHome(const QString& home, const QStringList& zones, QProcessEnvironment& env) {
    QDir().mkpath(home + QStringLiteral("/config/kestrelwick"));
    const QJsonArray ids = QJsonArray::fromStringList(zones);
    QFile settings(home + QStringLiteral("/config/kestrelwick/settings.json"));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("zoneIDs"), ids}}).toJson());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return true;
}

}  // namespace kestrelwick::bench
