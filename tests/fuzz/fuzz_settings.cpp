// Any bytes as settings.json: no crash, every key falls back on its own, and what could not be
// used is kept aside byte for byte before the first write.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz/fuzz_support.h"
#include "model/clock_store.h"
#include "platform/json_settings.h"

using namespace kestrelwick;
using namespace kestrelwick::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    const QString dir = scratch();
    const QByteArray original(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile f(dir + QStringLiteral("/settings.json"));
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(original);
    }

    // What each key should load as, read independently.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(original, &error);
    const bool parsed = error.error == QJsonParseError::NoError && doc.isObject();
    const QJsonObject object = parsed ? doc.object() : QJsonObject();
    bool discarded = !parsed;
    std::vector<std::string> wantIDs{ClockStore::defaultZoneID};
    if (object.contains(QStringLiteral("zoneIDs"))) {
        const QJsonValue v = object.value(QStringLiteral("zoneIDs"));
        bool ok = v.isArray();
        std::vector<std::string> ids;
        for (const QJsonValue& e : v.toArray()) {
            ok = ok && e.isString();
            ids.push_back(e.toString().toStdString());
        }
        if (ok) wantIDs = ids;
        else discarded = true;
    }
    std::string wantMenuBar = ClockStore::defaultZoneID;
    if (object.contains(QStringLiteral("menuBarZoneID"))) {
        const QJsonValue v = object.value(QStringLiteral("menuBarZoneID"));
        if (v.isString()) wantMenuBar = v.toString().toStdString();
        else discarded = true;
    }
    StringMap wantLabels;
    if (object.contains(QStringLiteral("zoneLabels"))) {
        const QJsonValue v = object.value(QStringLiteral("zoneLabels"));
        bool ok = v.isObject();
        StringMap labels;
        const QJsonObject map = v.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            ok = ok && it.value().isString();
            labels[it.key().toStdString()] = it.value().toString().toStdString();
        }
        if (ok) wantLabels = labels;
        else discarded = true;
    }

    testing::StoreFixture fx;
    JsonSettingsStore settings(dir);
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    check(store.zoneIDs() == wantIDs, "zoneIDs");
    check(store.menuBarZoneID() == wantMenuBar, "menuBarZoneID");
    check(store.labels() == wantLabels, "labels");
    check(readAll(dir + QStringLiteral("/settings.json")) == original, "nothing written at start-up");

    store.addZone("Fuzz/Zone");
    const QStringList aside = QDir(dir).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    if (discarded) {
        check(aside.size() == 1, "kept aside once");
        check(readAll(dir + u'/' + aside.first()) == original, "kept aside byte for byte");
    } else {
        check(aside.isEmpty(), "nothing kept aside for a good file");
    }
    JsonSettingsStore reloaded(dir);
    check(reloaded.stringArray("zoneIDs") == store.zoneIDs(), "written list loads back");
    return 0;
}
