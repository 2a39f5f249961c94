#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QVariantMap>

namespace kestrelwick {

// One clock per session: the first process owns the bus name and is told, through
// org.freedesktop.Application.Activate, when another one is started.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.kestrelwick.Kestrelwick";
    static constexpr auto objectPath = "/org/kestrelwick/Kestrelwick";

    enum class Role { Primary, Secondary, NoBus };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name, or finds it taken. Without a session bus every process runs alone.
    Role acquire();
    // From a secondary process: asks the primary to activate; true when it answered.
    static bool activatePrimary();

Q_SIGNALS:
    void activateRequested();

private:
    bool owned_ = false;
};

class FreedesktopApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit FreedesktopApplicationAdaptor(SingleInstance* owner);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    SingleInstance* owner_;
};

}  // namespace kestrelwick
