#pragma once
// A home of its own for one run of the program: a settings file listing the first `zones` zones
// (those with a region, in the system's order), and the environment that points the program at it.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTimeZone>

namespace kestrelwick::bench {

inline bool prepareHome(const QString& home, int zones, QProcessEnvironment& env) {
    QDir().mkpath(home + QStringLiteral("/config/kestrelwick"));
    QJsonArray ids;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        if (ids.size() == zones) break;
        if (id.contains('/')) ids.append(QString::fromLatin1(id));
    }
    if (ids.size() < zones) return false;
    QFile settings(home + QStringLiteral("/config/kestrelwick/settings.json"));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("zoneIDs"), ids}}).toJson());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return true;
}

}  // namespace kestrelwick::bench
