/*
 * Lets store and panel code run without real time, timers, settings files or desktop services.
 * Time and events move only when a test says so: it sets the clock, then fires a source or
 * advances a delay. The settings, clipboard and login item fakes also log the calls that change
 * them, so a test can check order as well as outcome. StoreFixture bundles what a ClockStore needs
 * and has to outlive the store built on it.
 */
#pragma once

// Test doubles for the platform: a clock tests set, a ticker tests fire, settings in memory,
// fixed-offset zones with chosen abbreviations, and a delay tests complete by hand.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "adapters/text/qt_text_service.h"
#include "core/base/signal.h"
#include "core/store/clock_store.h"
#include "ports/clock.h"
#include "ports/desktop_services.h"
#include "ports/settings_store.h"
#include "ports/time_zone.h"

namespace kestrelwick::testing {

// Moving the clock notifies nobody. A test that wants a store to see the new time through its
// ticker also calls fire() on the FakeTicker.
class FakeClock final : public WallClock {
public:
    explicit FakeClock(double seconds = 1'700'000'000.0) : now_{seconds} {}
    Instant now() const override { return now_; }
    void set(double seconds) { now_ = Instant{seconds}; }
    void advance(double seconds) { now_.seconds += seconds; }

private:
    Instant now_;
};

// Holds every subscriber; fire() calls the live ones.
class FakeSource {
public:
    std::unique_ptr<Subscription> add(std::function<void()> action) {
        return subscribers_.subscribe(std::move(action));
    }
    void fire() { subscribers_.notify(); }
    // Lets a test check that subscriptions were taken and released.
    int live() const { return int(subscribers_.connected()); }

private:
    Signal subscribers_;
};

// No timer runs: the interval is only recorded, and fire() ticks at once whatever its length.
class FakeTicker final : public Ticker, public FakeSource {
public:
    std::unique_ptr<Subscription> start(std::chrono::milliseconds interval,
                                        std::function<void()> action) override {
        lastInterval = interval;
        return add(std::move(action));
    }
    // Zero until start() is called, then the interval of the latest call.
    std::chrono::milliseconds lastInterval{0};
};

class FakeZoneChanges final : public ZoneChangeSource, public FakeSource {
public:
    std::unique_ptr<Subscription> subscribe(std::function<void()> changed) override {
        return add(std::move(changed));
    }
};

// Delays that tests complete in order of their deadlines by advancing time.
class FakeDelay final : public ContinuousDelay {
public:
    std::unique_ptr<Subscription> after(std::chrono::milliseconds delay,
                                        std::function<void()> action) override {
        // The deadline counts from the time already advanced: a 500 ms delay requested at 300 ms
        // falls due at 800 ms. Each delay has its own Signal, so it can fire apart from the
        // others.
        pending_.push_back({elapsed_ + delay, std::make_unique<Signal>()});
        return pending_.back().second->subscribe(std::move(action));
    }
    void advance(std::chrono::milliseconds span) {
        // Time jumps to the end of the span before anything fires, so a delay that an action
        // requests is measured from there. One of zero length is due at once and fires in this
        // same call.
        elapsed_ += span;
        // An index, not an iterator: an action may call after(), and the push_back can move the
        // vector's storage.
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            // A fired entry stays behind as a null pointer, which is skipped here and keeps the
            // later indexes in place.
            if (pending_[i].first > elapsed_ || !pending_[i].second) continue;
            // Each fires once; an action may add delays meanwhile.
            const std::unique_ptr<Signal> due = std::move(pending_[i].second);
            due->notify();
        }
    }

private:
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::pair<std::chrono::milliseconds, std::unique_ptr<Signal>>> pending_;
};

// Settings in memory, keeping values with the type they were given, and counting writes.
class MemorySettings final : public SettingsStore {
public:
    struct Other {};  // a value of a type the store does not read
    using Value = std::variant<std::vector<std::string>, std::string, StringMap, Other,
                               std::map<std::string, std::variant<std::string, Other>>>;

    // Tests may fill this directly before building a store; that adds nothing to writes.
    // std::less<> allows lookup by string_view without making a string.
    std::map<std::string, Value, std::less<>> values;
    std::vector<std::string> writes;  // keys, in order

    std::optional<std::vector<std::string>> stringArray(std::string_view key) override {
        return get<std::vector<std::string>>(key);
    }
    std::optional<std::string> string(std::string_view key) override { return get<std::string>(key); }
    std::optional<StringMap> stringMap(std::string_view key) override {
        if (auto it = values.find(key); it != values.end()) {
            // Index 4 is the last alternative of Value, the map with mixed values, and must follow
            // any reordering there. One value that is not a string rejects the whole map: {"a":
            // "x", "b": Other} gives nullopt, not a map with just "a".
            if (auto* mixed = std::get_if<4>(&it->second)) {
                StringMap result;
                for (auto& [k, v] : *mixed) {
                    if (!std::holds_alternative<std::string>(v)) return std::nullopt;
                    result[k] = std::get<std::string>(v);
                }
                return result;
            }
        }
        return get<StringMap>(key);
    }
    void set(std::string_view key, const std::vector<std::string>& value) override { put(key, value); }
    void set(std::string_view key, const std::string& value) override { put(key, value); }
    void set(std::string_view key, const StringMap& value) override { put(key, value); }
    std::string savingProblem() const override { return problem; }

    std::string problem;  // what savingProblem() says

private:
    template <typename T>
    std::optional<T> get(std::string_view key) const {
        // An absent key and a value of another type look the same to the caller: both give
        // nullopt.
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (auto* v = std::get_if<T>(&it->second)) return *v;
        return std::nullopt;
    }
    void put(std::string_view key, Value value) {
        values.insert_or_assign(std::string(key), std::move(value));
        // Logged even when the value is unchanged, so a redundant save shows up in a test.
        writes.emplace_back(key);
    }
};

// One fixed-offset zone, or one with a single transition.
class FixedZone final : public ZoneRules {
public:
    FixedZone(std::string id, int offset, std::string abbreviation)
        : id_(std::move(id)), offset_(offset), abbreviation_(std::move(abbreviation)) {}
    // Switches to another offset and abbreviation at an instant.
    FixedZone& changesAt(double at, int offset, std::string abbreviation) {
        // Only one transition is kept, so a second call replaces the first. Returning the zone
        // allows this to be chained onto FixedZones::add().
        changeAt_ = at;
        laterOffset_ = offset;
        laterAbbreviation_ = std::move(abbreviation);
        return *this;
    }
    const std::string& identifier() const override { return id_; }
    ZoneOffset offsetAt(Instant t) const override {
        // The new offset holds from the instant itself: with a change at 100, 99.9 is still old
        // and 100 is new.
        if (changeAt_ && t.seconds >= *changeAt_) return {laterOffset_, laterAbbreviation_};
        return {offset_, abbreviation_};
    }
    std::optional<OffsetChange> nextOffsetChange(Instant from, Instant until) const override {
        // Looks in the range after from, up to and including until. With a change at 100, a search
        // from 100 finds nothing, as offsetAt() already gives the later offset there, while 50 to
        // 100 finds it. A change of abbreviation alone is not an offset change.
        if (!changeAt_ || *changeAt_ <= from.seconds || *changeAt_ > until.seconds ||
            laterOffset_ == offset_) {
            return std::nullopt;
        }
        return OffsetChange{Instant{*changeAt_}, offset_, laterOffset_};
    }

private:
    std::string id_;
    int offset_;
    std::string abbreviation_;
    std::optional<double> changeAt_;
    int laterOffset_ = 0;
    std::string laterAbbreviation_;
};

class FixedZones final : public ZoneDatabase {
public:
    // No abbreviations are registered here, so zoneForAbbreviation() finds nothing until a test
    // calls abbreviate(). Tokyo carries GMT+9, unlike the JST expected from the Qt database, which
    // gives tests a zone without a lettered abbreviation.
    FixedZones() {
        add("America/Los_Angeles", -8 * 3600, "PST");
        add("America/New_York", -5 * 3600, "EST");
        add("Europe/London", 0, "GMT");
        add("Asia/Tokyo", 9 * 3600, "GMT+9");
        add("Asia/Kolkata", 5 * 3600 + 1800, "IST");
        add("Asia/Kathmandu", 5 * 3600 + 2700, "GMT+5:45");
        add("America/Argentina/Buenos_Aires", -3 * 3600, "GMT-3");
        add("UTC", 0, "UTC");
        currentID = "America/Los_Angeles";
    }

    FixedZone& add(const std::string& id, int offset, const std::string& abbreviation) {
        auto zone = std::make_unique<FixedZone>(id, offset, abbreviation);
        FixedZone& ref = *zone;
        // The map owns the zone through a pointer, so the returned reference stays valid while
        // other zones are added. Adding the same id again ends it.
        zones_[id] = std::move(zone);
        std::string key = id;
        // Gives the search key the form the Qt database uses: America/New_York becomes
        // "america/new york".
        for (char& c : key) c = c == '_' ? ' ' : c;
        known_.push_back({id, text_.caseFolded(key)});
        return ref;
    }
    void abbreviate(const std::string& abbreviation, const std::string& id) {
        abbreviations_[abbreviation] = id;
    }

    std::optional<TimeZone> zone(std::string_view id) const override {
        auto it = zones_.find(std::string(id));
        if (it == zones_.end()) return std::nullopt;
        return TimeZone(*it->second);
    }
    // Looked up on every call, so a test can change currentID at any time. There is no fallback to
    // UTC: currentID must name an added zone, because the result is dereferenced unchecked.
    TimeZone current() const override { return *zone(currentID); }
    std::optional<TimeZone> zoneForAbbreviation(std::string_view abbreviation) const override {
        auto it = abbreviations_.find(std::string(abbreviation));
        if (it == abbreviations_.end()) return std::nullopt;
        // An abbreviation registered for an id that was never added also gives nullopt.
        return zone(it->second);
    }
    const std::vector<KnownZone>& knownZones() const override { return known_; }
    // Only counted; the current zone changes through currentID alone.
    void resetSystemTimeZone() override { ++resets; }

    std::string currentID;
    int resets = 0;

private:
    QtTextService text_;
    std::map<std::string, std::unique_ptr<FixedZone>> zones_;
    std::map<std::string, std::string> abbreviations_;
    std::vector<KnownZone> known_;
};

// The log tells a clear followed by a set from a set alone, which the final text cannot.
class FakeClipboard final : public Clipboard {
public:
    void clear() override { calls.push_back("clear"); text.clear(); }
    void setText(const std::string& value) override {
        calls.push_back("set");
        text = value;
    }
    std::vector<std::string> calls;
    std::string text;
};

// A refused call is still logged and leaves enabled as it was. Asking isEnabled() logs "status"
// too, so a test that compares calls reads the enabled field instead.
class FakeLoginItem final : public LoginItemService {
public:
    bool registerItem() override {
        calls.push_back("register");
        if (failRegister) return false;
        enabled = true;
        return true;
    }
    bool unregisterItem() override {
        calls.push_back("unregister");
        if (failUnregister) return false;
        enabled = false;
        return true;
    }
    bool isEnabled() override {
        calls.push_back("status");
        return enabled;
    }
    bool enabled = false;
    bool failRegister = false;
    bool failUnregister = false;
    std::vector<std::string> calls;
};

// Everything a store needs, faked.
struct StoreFixture {
    FakeClock clock;
    FakeTicker ticker;
    FakeZoneChanges zoneChanges;
    MemorySettings settings;
    FixedZones zones;

    // Refers to the fixture's own members, so changes a test makes to them later reach the store.
    ClockEnvironment environment() { return {clock, ticker, zoneChanges, settings, zones}; }
};

}  // namespace kestrelwick::testing
