/*
 * Limits property calls per bus caller and answers the admitted ones from an object's other
 * adaptors. Get, GetAll and Set each pass admitted() first, which checks the connection's send
 * queue and then takes a call from the caller's bucket in the shared budget. They then look up
 * adaptors by interface name, or go through all of them in name order when the name is empty.
 * Failures are sent as explicit errors through sendError(), and a refused call gets no reply.
 */
#include "adapters/bus/property_reads.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaClassInfo>
#include <QMetaProperty>

#include <algorithm>
#include <cstring>

#include <dbus/dbus.h>

namespace kestrelwick {

// --- the budget ---

double PropertyReadBudget::refilled(const Bucket& bucket, Clock::time_point now) const {
    // Computes the level without storing it. With the default limits, 10 calls left 3 seconds ago
    // are 22 now, and after 10 seconds the cap gives 32. A `now` earlier than the bucket's time
    // adds nothing.
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    return std::min<double>(limits_.burst, bucket.calls + std::max(0.0, seconds) * limits_.perSecond);
}

// A full bucket can be dropped without changing any answer, because take() gives an unknown caller
// a full one.
void PropertyReadBudget::forgetFull(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        if (refilled(*it, now) >= limits_.burst) it = buckets_.erase(it);
        else ++it;
    }
    // The next sweep by size waits until the entries have doubled, with a floor of 64: 100 kept
    // gives 200, 10 kept gives 64. This spreads the cost of a sweep over many calls.
    forgetAt_ = std::max<qsizetype>(64, 2 * buckets_.size());
    forgotAt_ = now;
}

bool PropertyReadBudget::take(const QString& caller, Clock::time_point now) {
    // Every bucket is full again a refill's time after its caller's last call.
    const auto refill = std::chrono::duration<double>(double(limits_.burst) / limits_.perSecond);
    // The second condition clears out a crowd that has gone quiet without waiting for the size
    // limit; it applies above 64 entries, 8 seconds after the last sweep with the default limits.
    if (buckets_.size() >= forgetAt_ || (buckets_.size() > 64 && now - forgotAt_ >= refill)) forgetFull(now);
    auto it = buckets_.find(caller);
    if (it == buckets_.end()) it = buckets_.insert(caller, Bucket{double(limits_.burst), now});
    const double calls = refilled(*it, now);
    // A fraction is not enough for a call. A refusal stores nothing, so refused calls neither cost
    // anything nor delay the refill: after 32 calls at once the next is refused, and one passes
    // 250 ms later.
    if (calls < 1) return false;
    *it = Bucket{calls - 1, std::max(it->at, now)};
    return true;
}

// --- the adaptor ---
// What follows answers as QtDBus's own handler of the Properties interface does for an object
// exported with its adaptors alone (QDBusConnection::ExportAdaptors), error texts included.

namespace {

// NotFound is kept apart from the other failures because it alone lets Set go on to the next
// adaptor.
enum class Write { Done, NotFound, ReadOnly, Failed };

QString qualified(const QString& interfaceName, const QByteArray& propertyName) {
    return interfaceName + (interfaceName.isEmpty() ? QString() : QStringLiteral(".")) + QLatin1String(propertyName);
}

// Takes `value` by copy, since it may be converted to the property's type before it is written.
Write writeProperty(QObject* object, const QByteArray& name, QVariant value) {
    const QMetaObject* mo = object->metaObject();
    const int index = mo->indexOfProperty(name.constData());
    if (index == -1) return Write::NotFound;
    const QMetaProperty property = mo->property(index);
    if (!property.isWritable()) return Write::ReadOnly;
    const QMetaType type = property.metaType();
    if (!type.isValid()) return Write::Failed;
    // QtDBus delivers structures, arrays and other compound values still packed in a
    // QDBusArgument, which QMetaProperty cannot convert; they are unpacked into an empty value of
    // the property's own type. A mismatch ends as Failed.
    if (type.id() != QMetaType::QVariant && value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        QVariant other{type};
        if (!QDBusMetaType::demarshall(qvariant_cast<QDBusArgument>(value), other.metaType(), other.data()))
            return Write::Failed;
        value = other;
    }
    // A property declared as a D-Bus variant needs its value wrapped again, as the caller's outer
    // variant has been taken off by now.
    if (type == QMetaType::fromType<QDBusVariant>()) value = QVariant::fromValue(QDBusVariant(value));
    return property.write(object, value) ? Write::Done : Write::Failed;
}

QVariantMap readAllProperties(const QObject* object) {
    QVariantMap result;
    const QMetaObject* mo = object->metaObject();
    // Starts after QObject's own properties, so objectName is not shown on the bus.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty property = mo->property(i);
        if (!property.isReadable()) continue;
        const QMetaType type = property.metaType();
        // A type with no D-Bus signature cannot be put in a reply, so the property is left out and
        // the others still go.
        if (!type.isValid() || !QDBusMetaType::typeToSignature(type)) continue;
        const QVariant value = property.read(object);
        if (value.isValid()) result.insert(QString::fromLatin1(property.name()), value);
    }
    return result;
}

}  // namespace

BudgetedPropertiesAdaptor::BudgetedPropertiesAdaptor(QObject* object, const QDBusConnection& bus,
                                                     PropertyReadBudget* budget)
    : QDBusAbstractAdaptor(object), bus_(bus), budget_(budget) {}

bool BudgetedPropertiesAdaptor::admitted(const QDBusMessage& call) {
    auto* connection = static_cast<DBusConnection*>(bus_.internalPointer());
    // Tested before the budget, so a call dropped because the connection is backed up costs its
    // caller nothing. Without a libdbus connection there is no queue to measure, and the budget
    // alone decides.
    const bool flowing = !connection || dbus_connection_get_outgoing_size(connection) <= maxQueuedBytes;
    if (flowing && budget_->take(call.service(), PropertyReadBudget::Clock::now())) return true;
    call.setDelayedReply(true);  // and none comes
    return false;
}

// Marking the reply as delayed stops QtDBus from sending the slot's return value, so the caller
// gets the error and no second reply.
void BudgetedPropertiesAdaptor::sendError(const QDBusMessage& call, QDBusError::ErrorType type, const QString& text) {
    call.setDelayedReply(true);
    bus_.send(call.createErrorReply(type, text));
}

// Built afresh for each call, so adaptors added to or removed from the object are picked up. This
// adaptor leaves itself out, and so are children without an interface name.
QList<std::pair<QByteArray, QDBusAbstractAdaptor*>> BudgetedPropertiesAdaptor::adaptors() const {
    QList<std::pair<QByteArray, QDBusAbstractAdaptor*>> found;
    for (QObject* child : parent()->children()) {
        auto* adaptor = qobject_cast<QDBusAbstractAdaptor*>(child);
        if (!adaptor || adaptor == this) continue;
        const QMetaObject* mo = adaptor->metaObject();
        const int index = mo->indexOfClassInfo("D-Bus Interface");
        if (index == -1 || !*mo->classInfo(index).value()) continue;
        const QByteArray name = mo->classInfo(index).value();
        // One adaptor per interface; a later one takes an earlier one's place.
        const auto same = std::find_if(found.begin(), found.end(), [&](const auto& entry) { return entry.first == name; });
        if (same != found.end()) same->second = adaptor;
        else found.append({name, adaptor});
    }
    // Name order makes the result for an empty interface name independent of the order in which
    // the adaptors were created.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return std::strcmp(a.first.constData(), b.first.constData()) < 0; });
    return found;
}

QDBusAbstractAdaptor* BudgetedPropertiesAdaptor::adaptorFor(const QString& interfaceName) const {
    for (const auto& [name, adaptor] : adaptors())
        if (interfaceName == QLatin1String(name)) return adaptor;
    return nullptr;
}

// With an empty interface name the first adaptor that has the property answers. `interfaceFound`
// stays false on that path, so a property found nowhere is reported as an unknown interface.
QDBusVariant BudgetedPropertiesAdaptor::Get(const QString& interfaceName, const QString& propertyName,
                                            const QDBusMessage& call) {
    if (!admitted(call)) return {};
    const QByteArray name = propertyName.toUtf8();
    QVariant value;
    bool interfaceFound = false;
    if (interfaceName.isEmpty()) {
        for (const auto& entry : adaptors()) {
            const QMetaObject* mo = entry.second->metaObject();
            const int index = mo->indexOfProperty(name.constData());
            if (index != -1) {
                value = mo->property(index).read(entry.second);
                break;
            }
        }
    } else if (QDBusAbstractAdaptor* adaptor = adaptorFor(interfaceName)) {
        interfaceFound = true;
        value = adaptor->property(name.constData());
    }
    if (value.isValid()) return QDBusVariant(value);
    if (!interfaceFound)
        sendError(call, QDBusError::UnknownInterface,
                       QStringLiteral("Interface %1 was not found in object %2").arg(interfaceName, call.path()));
    else
        sendError(call, QDBusError::UnknownProperty, QStringLiteral("Property %1 was not found in object %2")
                                                        .arg(qualified(interfaceName, name), call.path()));
    // Not sent: sendError() has already taken over the reply.
    return {};
}

QVariantMap BudgetedPropertiesAdaptor::GetAll(const QString& interfaceName, const QDBusMessage& call) {
    if (!admitted(call)) return {};
    QVariantMap result;
    if (interfaceName.isEmpty()) {
        // Where two adaptors share a property name, the later one in name order replaces the
        // earlier value.
        for (const auto& entry : adaptors()) result.insert(readAllProperties(entry.second));
    } else if (QDBusAbstractAdaptor* adaptor = adaptorFor(interfaceName)) {
        result = readAllProperties(adaptor);
    } else {
        sendError(call, QDBusError::UnknownInterface,
                       QStringLiteral("Interface %1 was not found in object %2").arg(interfaceName, call.path()));
    }
    return result;
}

void BudgetedPropertiesAdaptor::Set(const QString& interfaceName, const QString& propertyName, const QDBusVariant& value,
                                    const QDBusMessage& call) {
    if (!admitted(call)) return;
    const QByteArray name = propertyName.toUtf8();
    Write result = Write::NotFound;
    if (interfaceName.isEmpty()) {
        for (const auto& entry : adaptors()) {
            result = writeProperty(entry.second, name, value.variant());
            // The first adaptor that has the property decides, even if it is read-only there;
            // later ones are not tried.
            if (result != Write::NotFound) break;
        }
    } else if (QDBusAbstractAdaptor* adaptor = adaptorFor(interfaceName)) {
        result = writeProperty(adaptor, name, value.variant());
    } else {
        sendError(call, QDBusError::UnknownInterface,
                       QStringLiteral("Interface %1 was not found in object %2").arg(interfaceName, call.path()));
        return;
    }
    const QString property = qualified(interfaceName, name);
    switch (result) {
    case Write::Done:
        // Nothing to send here, as QtDBus itself answers a finished void slot with an empty reply.
        return;
    case Write::NotFound:
        sendError(call, QDBusError::UnknownProperty,
                       QStringLiteral("Property %1 was not found in object %2").arg(property, call.path()));
        return;
    case Write::ReadOnly:
        sendError(call, QDBusError::PropertyReadOnly, QStringLiteral("Property %1 is read-only").arg(property));
        return;
    case Write::Failed:
        sendError(call, QDBusError::InternalError, QStringLiteral("Internal error"));
        return;
    }
}

}  // namespace kestrelwick
