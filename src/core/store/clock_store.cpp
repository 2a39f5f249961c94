/*
 * Keeps the clock's state in memory, loaded from the settings or defaults, and writes the saved
 * fields back on each change. Edits build a changed copy and pass it to a setter, which notifies,
 * assigns, then saves; a slot that reads the store during the notification still sees the old
 * value. The ticker and the zone-change source drive the current time.
 */
#include "core/store/clock_store.h"

#include <algorithm>
#include <chrono>

#include "core/base/utf8.h"

namespace kestrelwick {

std::int64_t minuteNumber(Instant t) { return saturatingInt64(t.seconds / 60.0); }

ClockStore::ClockStore(ClockEnvironment environment)
    : env_(environment),
      now_(env_.clock.now()),
      zoneIDs_(env_.settings.stringArray(zoneIDsKey).value_or(std::vector<std::string>{defaultZoneID})),
      menuBarZoneID_(env_.settings.string(menuBarZoneIDKey).value_or(defaultZoneID)),
      labels_(env_.settings.stringMap(labelsKey).value_or(StringMap{})) {
    // The callbacks die with the subscriptions, which die with the store.
    timer_ = env_.ticker.start(std::chrono::seconds(1), [this] { tick(); });
    zoneChangeRegistration_ = env_.zoneChanges.subscribe([this] { systemTimeZoneChanged(); });
}

void ClockStore::setNow(Instant t) {
    objectWillChange.notify();
    now_ = t;
}

void ClockStore::setZoneIDs(std::vector<std::string> ids) {
    objectWillChange.notify();
    zoneIDs_ = std::move(ids);
    env_.settings.set(zoneIDsKey, zoneIDs_);
}

void ClockStore::setMenuBarZoneID(std::string id) {
    objectWillChange.notify();
    menuBarZoneID_ = std::move(id);
    env_.settings.set(menuBarZoneIDKey, menuBarZoneID_);
}

void ClockStore::setLabels(StringMap labels) {
    objectWillChange.notify();
    labels_ = std::move(labels);
    env_.settings.set(labelsKey, labels_);
}

void ClockStore::addZone(const std::string& id) {
    // A zone already listed changes nothing: no notification and no write.
    if (std::find(zoneIDs_.begin(), zoneIDs_.end(), id) != zoneIDs_.end()) return;
    auto ids = zoneIDs_;
    ids.push_back(id);
    setZoneIDs(std::move(ids));
    // The first zone put into an empty list also takes over the menu bar.
    if (zoneIDs_.size() == 1) setMenuBarZoneID(id);
}

void ClockStore::setLabel(std::string_view text, const std::string& id) {
    std::string trimmed = trimWhitespaceAndNewlines(text);
    auto labels = labels_;
    if (trimmed.empty()) {
        labels.erase(id);
    } else {
        labels[id] = std::move(trimmed);
    }
    setLabels(std::move(labels));
}

// The list is shortened before the menu-bar zone is replaced, so front() cannot be the removed
// one: with A and B listed and A in the menu bar, removing A selects B. Slots may be notified
// three times.
void ClockStore::removeZone(const std::string& id) {
    auto labels = labels_;
    labels.erase(id);
    setLabels(std::move(labels));

    auto ids = zoneIDs_;
    std::erase(ids, id);
    setZoneIDs(std::move(ids));

    if (menuBarZoneID_ == id) {
        setMenuBarZoneID(zoneIDs_.empty() ? env_.zones.current().identifier() : zoneIDs_.front());
    }
}

void ClockStore::tick() {
    if (isFrozen) return;
    const Instant current = env_.clock.now();
    // Going from 119 s to 120 s changes the minute from 1 to 2 and notifies; 120 s to 179 s does
    // not.
    if (minuteNumber(current) != minuteNumber(now_)) setNow(current);
}

void ClockStore::systemTimeZoneChanged() {
    // Reset first, because setNow notifies slots that may read the zones. Neither isFrozen nor an
    // unchanged minute holds this update back.
    env_.zones.resetSystemTimeZone();
    setNow(env_.clock.now());
}

}  // namespace kestrelwick
