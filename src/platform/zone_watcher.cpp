#include "platform/zone_watcher.h"

#include <QDBusConnection>
#include <QTimeZone>

namespace kestrelwick {

namespace {

class SlotSubscription final : public Subscription {
public:
    explicit SlotSubscription(std::function<void()> release) : release_(std::move(release)) {}
    ~SlotSubscription() override { release_(); }

private:
    std::function<void()> release_;
};

}  // namespace

ZoneWatcher::ZoneWatcher(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    lastSeen_ = currentID();
    debounce_.setSingleShot(true);
    debounce_.setInterval(options_.debounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, &ZoneWatcher::check);
    if (!options_.watchedDirectory.isEmpty()) files_.addPath(options_.watchedDirectory);
    connect(&files_, &QFileSystemWatcher::directoryChanged, &debounce_, qOverload<>(&QTimer::start));
    if (options_.useSystemBus) {
        QDBusConnection::systemBus().connect(
            QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
            SLOT(timedatePropertiesChanged()));
    }
}

std::string ZoneWatcher::currentID() const {
    return options_.currentZoneID ? options_.currentZoneID() : QTimeZone::systemTimeZoneId().toStdString();
}

void ZoneWatcher::timedatePropertiesChanged() { debounce_.start(); }

void ZoneWatcher::check() {
    const std::string now = currentID();
    if (now == lastSeen_) return;
    lastSeen_ = now;
    const auto snapshot = slots_;
    for (const auto& slot : snapshot) {
        if (slot->action) slot->action();
    }
}

std::unique_ptr<Subscription> ZoneWatcher::subscribe(std::function<void()> changed) {
    auto slot = std::make_shared<Slot>(Slot{std::move(changed)});
    slots_.push_back(slot);
    return std::make_unique<SlotSubscription>([this, weak = std::weak_ptr<Slot>(slot)] {
        if (auto s = weak.lock()) {
            s->action = nullptr;
            std::erase(slots_, s);
        }
    });
}

}  // namespace kestrelwick
