// Any bytes as settings.json: no crash, every key falls back on its own, a write changes only
// its own key, and what a write would lose is kept aside byte for byte first.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "adapters/settings/json_settings.h"
#include "adapters/settings/json_text.h"
#include "core/store/clock_store.h"
#include "fuzz/fuzz_support.h"

using namespace kestrelwick;
using namespace kestrelwick::fuzz;

namespace {

QByteArray escapeByteOrderMarks(const QByteArray& text) {
    const bool leading = text.startsWith("\xEF\xBB\xBF");
    QByteArray rest = text.mid(leading ? 3 : 0);
    rest.replace("\xEF\xBB\xBF", "\\uFEFF");
    return leading ? "\xEF\xBB\xBF" + rest : rest;
}

bool isObject(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

QJsonObject independentReading(const QByteArray& text) {
    return isObject(text) ? QJsonDocument::fromJson(escapeByteOrderMarks(text)).object() : QJsonObject();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    const QString dir = scratch();
    const QByteArray original(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile f(dir + QStringLiteral("/settings.json"));
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(original);
    }

    // What each key should load as, read independently. Qt drops a U+FEFF at the start of a
    // string as written, so it is given as an escape (the same JSON) for this reading.
    const QJsonObject object = independentReading(original);
    const bool parsed = isObject(original);
    // Valid JSON that Qt refuses whole (a number out of range, deep nesting) is read key by key,
    // which Qt cannot tell independently: only what holds for every file is checked then.
    const bool readByKey = !parsed && isJsonText(original);
    bool discardedIDs = false, discardedMenuBar = false;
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
        else discardedIDs = true;
    }
    std::string wantMenuBar = ClockStore::defaultZoneID;
    if (object.contains(QStringLiteral("menuBarZoneID"))) {
        const QJsonValue v = object.value(QStringLiteral("menuBarZoneID"));
        if (v.isString()) wantMenuBar = v.toString().toStdString();
        else discardedMenuBar = true;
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
    }

    testing::StoreFixture fx;
    JsonSettingsStore settings(dir);
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    if (!readByKey) {
        check(store.zoneIDs() == wantIDs, "zoneIDs");
        check(store.menuBarZoneID() == wantMenuBar, "menuBarZoneID");
        check(store.labels() == wantLabels, "labels");
    }
    check(readAll(dir + QStringLiteral("/settings.json")) == original, "nothing written at start-up");

    // addZone writes the list, and the menu-bar zone when the list was empty.
    const bool writesMenuBar = store.zoneIDs().empty();
    store.addZone("Fuzz/Zone");
    const QStringList aside = QDir(dir).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    const bool loses = parsed ? discardedIDs || (writesMenuBar && discardedMenuBar) : !original.isEmpty();
    if (readByKey) {
        check(aside.size() <= 1, "kept aside at most once");
        check(aside.isEmpty() || readAll(dir + u'/' + aside.first()) == original, "kept aside byte for byte");
    } else if (loses) {
        check(aside.size() == 1, "kept aside once");
        check(readAll(dir + u'/' + aside.first()) == original, "kept aside byte for byte");
    } else {
        check(aside.isEmpty(), "nothing kept aside for a good file");
    }
    JsonSettingsStore reloaded(dir);
    check(reloaded.stringArray("zoneIDs") == store.zoneIDs(), "written list loads back");
    if (parsed) {
        // Every other key as it was.
        QJsonObject before = object, after = independentReading(readAll(dir + QStringLiteral("/settings.json")));
        for (const char* key : {"zoneIDs", "menuBarZoneID"}) {
            if (QLatin1String(key) == QLatin1String("menuBarZoneID") && !writesMenuBar) continue;
            before.remove(QLatin1String(key));
            after.remove(QLatin1String(key));
        }
        check(before == after, "other keys kept");
    }
    return 0;
}
