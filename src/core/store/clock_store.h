#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/signal.h"
#include "ports/clock.h"
#include "ports/instant.h"
#include "ports/settings_store.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// What the store needs from the platform; all of it outlives the store.
struct ClockEnvironment {
    const WallClock& clock;
    Ticker& ticker;
    ZoneChangeSource& zoneChanges;
    SettingsStore& settings;
    ZoneDatabase& zones;
};

// The one model object: the current minute, the user's zones, the menu-bar zone and the client
// names. Every assignment of a published field emits objectWillChange first; the three saved
// fields are written through to the settings on every assignment.
class ClockStore {
public:
    static constexpr const char* defaultZoneID = "America/Los_Angeles";
    static constexpr const char* zoneIDsKey = "zoneIDs";
    static constexpr const char* menuBarZoneIDKey = "menuBarZoneID";
    static constexpr const char* labelsKey = "zoneLabels";

    explicit ClockStore(ClockEnvironment environment);
    ClockStore(const ClockStore&) = delete;
    ClockStore& operator=(const ClockStore&) = delete;

    Signal objectWillChange;
    bool isFrozen = false;

    Instant now() const { return now_; }
    const std::vector<std::string>& zoneIDs() const { return zoneIDs_; }
    const std::string& menuBarZoneID() const { return menuBarZoneID_; }
    const StringMap& labels() const { return labels_; }
    bool hasTimer() const { return timer_ != nullptr; }

    void setZoneIDs(std::vector<std::string> ids);
    void setMenuBarZoneID(std::string id);
    void setLabels(StringMap labels);

    void addZone(const std::string& id);
    void setLabel(std::string_view text, const std::string& id);
    void removeZone(const std::string& id);

    // Called every second: moves `now` when the wall-clock minute changed.
    void tick();
    // Called after the system's time zone changed: `now` is replaced at once.
    void systemTimeZoneChanged();

    ZoneDatabase& zones() const { return env_.zones; }
    // Empty while the settings are being saved; else why not, for the user.
    std::string savingProblem() const { return env_.settings.savingProblem(); }

private:
    void setNow(Instant t);

    ClockEnvironment env_;
    Instant now_;
    std::vector<std::string> zoneIDs_;
    std::string menuBarZoneID_;
    StringMap labels_;
    std::unique_ptr<Subscription> timer_;
    std::unique_ptr<Subscription> zoneChangeRegistration_;
};

// The minute number of an instant: seconds since 1970 divided by 60, cut toward zero.
std::int64_t minuteNumber(Instant t);

}  // namespace kestrelwick
