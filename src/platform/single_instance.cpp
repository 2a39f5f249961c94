/*
 * Claims a well-known name on the session bus so that one process per session is the primary, and
 * lets a later process wake it. acquire() decides the role. A secondary can then call
 * activatePrimary(), whose D-Bus call reaches the adaptor in the first process and comes out there
 * as the activateRequested signal.
 */
#include "platform/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace kestrelwick {

// The adaptor is a child of this object and is deleted with it. It has to exist before acquire()
// exports the adaptors.
SingleInstance::SingleInstance(QObject* parent) : QObject(parent) { new FreedesktopApplicationAdaptor(this); }

SingleInstance::~SingleInstance() {
    if (!owned_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QLatin1String(objectPath));
    bus.unregisterService(QLatin1String(serviceName));
}

SingleInstance::Role SingleInstance::acquire() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Role::NoBus;
    // A taken name is neither queued for nor taken over, so a secondary does not turn into the
    // primary when the first process ends.
    const auto reply = bus.interface()->registerService(QLatin1String(serviceName),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Role::NoBus;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) return Role::Secondary;
    owned_ = true;
    bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAdaptors);
    return Role::Primary;
}

bool SingleInstance::activatePrimary() {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    call << QVariantMap();
    // Waits up to 5000 milliseconds; an error or a timeout gives another message type and so
    // false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(SingleInstance* owner)
    : QDBusAbstractAdaptor(owner), owner_(owner) {}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap&) {
    // Queued, so the D-Bus call can be answered before the slots of activateRequested run.
    QMetaObject::invokeMethod(owner_, &SingleInstance::activateRequested, Qt::QueuedConnection);
}

void FreedesktopApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { Activate({}); }

void FreedesktopApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    Activate({});
}

}  // namespace kestrelwick
