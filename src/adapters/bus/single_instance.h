#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace kestrelwick {

class ForcedEnd;
class ListeningConnection;

// One clock per settings folder: a lock on a file beside the settings decides which process
// runs, bus or no bus, session or another (two would overwrite each other's settings). The one that runs owns the session-bus name, through which
// another launch asks it, with org.freedesktop.Application.Activate, to toggle its panel.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.kestrelwick.Kestrelwick";
    static constexpr auto objectPath = "/org/kestrelwick/Kestrelwick";

    enum class Role { Primary, Secondary };

    // `lockPath`: the file whose lock is held while this process runs (defaultLockPath()).
    explicit SingleInstance(QString lockPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // instance.lock in the settings folder, so one clock runs per settings folder however many
    // sessions share it; without one (no home), $XDG_RUNTIME_DIR/kestrelwick.lock when that is
    // a directory of the user's own.
    static QString defaultLockPath();

    // Takes the lock, then the bus name; Secondary when another process holds either. When the
    // lock cannot be made at all (no writable folder), the bus name alone decides.
    Role acquire();
    // Whether a second launch can ask this one to activate: the name is owned and answered.
    bool reachable() const { return reachable_; }
    // How long after the session bus went away the process is ended should it still run
    // (5 s); set before acquire().
    void setForcedEndDelay(std::chrono::milliseconds delay) { forcedEndDelay_ = delay; }
    // Whether sessionBusLost() was emitted.
    bool sessionBusWasLost() const { return lost_; }
    // The process id the running instance wrote into the lock file, 0 when unknown.
    qint64 lockHolder() const;
    // From a secondary process: asks the primary to activate; true when it answered. Waits a
    // moment for the name, which the primary takes right after the lock.
    static bool activatePrimary();

Q_SIGNALS:
    void activateRequested();
    // The session bus went away (the session is ending); emitted once. Heard on a connection
    // of its own, since the main thread may then be waiting in a call that QtDBus never ends;
    // should the process not have ended 5 s later, it is ended with status 1 (every change is
    // on disk already). Destroying this object cancels that.
    void sessionBusLost();

private Q_SLOTS:
    void busDisconnected();

private:
    QString lockPath_;
    std::chrono::milliseconds forcedEndDelay_ = std::chrono::seconds(5);
    std::unique_ptr<ForcedEnd> forcedEnd_;
    std::unique_ptr<ListeningConnection> sessionWatch_;
    int lockFd_ = -1;
    bool owned_ = false;
    bool reachable_ = false;
    bool lost_ = false;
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
