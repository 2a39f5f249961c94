#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <chrono>

namespace kestrelwick {

// How many property calls each caller on the bus may make: a bucket per caller that holds
// `burst` calls and gains `perSecond` back each second, up to `burst` again. Buckets that are
// full again (a caller quiet for burst / perSecond seconds, or gone from the bus) are forgotten
// whenever the entries have doubled and a refill's time after they were last forgotten, so what
// is kept stays within twice the callers of the last few seconds.
class PropertyReadBudget {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int burst;
        int perSecond;
    };
    // A burst well above a host's (a GetAll at registration, a few Gets after each change), and
    // a refill of a few calls a second: a caller that never reads its replies (each GetAll of
    // the tray item is about 10 KB) has at most 32 + 4 a second of them waiting on the bus.
    static constexpr Limits defaultLimits{32, 4};

    explicit PropertyReadBudget(Limits limits = defaultLimits) : limits_(limits) {}

    // Takes one call from `caller`'s bucket; false when it is empty.
    bool take(const QString& caller, Clock::time_point now);
    // The callers with an entry.
    qsizetype callersKept() const { return buckets_.size(); }

private:
    struct Bucket {
        double calls;
        Clock::time_point at;
    };
    double refilled(const Bucket& bucket, Clock::time_point now) const;
    void forgetFull(Clock::time_point now);

    Limits limits_;
    QHash<QString, Bucket> buckets_;
    qsizetype forgetAt_ = 64;  // entries
    Clock::time_point forgotAt_{};
};

// org.freedesktop.DBus.Properties for an object's other adaptors, within a budget. QtDBus tries
// an object's adaptors before its own Properties handler, so this one answers Get, GetAll and
// Set, with the replies and errors QtDBus itself gives (the same adaptors, the same order, the
// same texts). A call gets no reply at all, so nothing of it waits to be sent, when the caller's
// budget is spent, and, whoever the caller, while more than `maxQueuedBytes` wait to be sent on
// the connection: the bus has stopped reading from it (it holds as much as it takes for callers
// that do not read), and the replies would only pile up here. Its introspection is empty:
// QtDBus lists the Properties interface itself.
class BudgetedPropertiesAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    Q_CLASSINFO("D-Bus Introspection", "")
public:
    static constexpr long maxQueuedBytes = 1 << 20;

    // For `object` exported on `bus`; `budget` is shared by the objects of one connection and
    // outlives them.
    BudgetedPropertiesAdaptor(QObject* object, const QDBusConnection& bus, PropertyReadBudget* budget);

    // Each is given the call (QtDBus passes it as the last argument), to see its caller and to
    // answer it with an error or not at all.
public Q_SLOTS:
    QDBusVariant Get(const QString& interfaceName, const QString& propertyName, const QDBusMessage& call);
    QVariantMap GetAll(const QString& interfaceName, const QDBusMessage& call);
    void Set(const QString& interfaceName, const QString& propertyName, const QDBusVariant& value,
             const QDBusMessage& call);

private:
    // False (and no reply goes) when the caller's budget is spent.
    bool admitted(const QDBusMessage& call);
    void sendError(const QDBusMessage& call, QDBusError::ErrorType type, const QString& text);
    // The object's other adaptors, by interface name, in QtDBus's order.
    QList<std::pair<QByteArray, QDBusAbstractAdaptor*>> adaptors() const;
    QDBusAbstractAdaptor* adaptorFor(const QString& interfaceName) const;

    QDBusConnection bus_;
    PropertyReadBudget* budget_;
};

}  // namespace kestrelwick
