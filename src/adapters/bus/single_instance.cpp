#include "adapters/bus/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "adapters/bus/listening_connection.h"
#include "adapters/settings/json_settings.h"

namespace kestrelwick {

// Ends the process when it has not ended by itself a while after its session bus went away:
// the main thread may then be waiting in a call that QtDBus never ends. Cancelled when the
// owner is destroyed; a forced end is a failure, so it exits with status 1.
class ForcedEnd {
public:
    ~ForcedEnd() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // From any thread, once.
    void arm(std::chrono::milliseconds delay) {
        const std::lock_guard lock(mutex_);
        if (cancelled_ || thread_.joinable()) return;
        thread_ = std::thread([this, delay] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, delay, [this] { return cancelled_; })) return;
            std::fprintf(stderr, "kestrelwick: the session bus is gone and the clock did not end; ending it\n");
            std::_Exit(1);
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_;
};

SingleInstance::SingleInstance(QString lockPath, QObject* parent) : QObject(parent), lockPath_(std::move(lockPath)) {
    new FreedesktopApplicationAdaptor(this);
}

SingleInstance::~SingleInstance() {
    sessionWatch_.reset();  // joined first: it posts to this object
    forcedEnd_.reset();
    if (owned_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(objectPath));
        bus.unregisterService(QLatin1String(serviceName));
    }
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

QString SingleInstance::defaultLockPath() {
    // Beside the settings: every launch that would write them takes the same lock, whatever its
    // session, runtime directory or bus (two logins of one user, a shared home).
    const QString settings = JsonSettingsStore::defaultDirectory();
    if (!settings.isEmpty()) return settings + QStringLiteral("/instance.lock");
    // No home: no settings are kept, and the runtime directory stands for this user.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        return runtime + QStringLiteral("/kestrelwick.lock");
    }
    return {};
}

SingleInstance::Role SingleInstance::acquire() {
    if (!lockPath_.isEmpty()) {
        QDir().mkpath(QFileInfo(lockPath_).absolutePath());
        const int fd = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "kestrelwick: cannot make the lock file %s (%s); only the session bus keeps a "
                                 "second clock from running\n",
                         qPrintable(lockPath_), std::strerror(errno));
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Role::Secondary;
        } else {
            lockFd_ = fd;
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.constData(), static_cast<std::size_t>(pid.size())) < 0) {
                // The lock holds without the number; only the message to a second launch lacks it.
            }
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Role::Primary;
    // Listened for before the name is taken, so an end right after is not missed.
    const std::string address = ListeningConnection::sessionBusAddress();
    if (!address.empty()) {
        forcedEnd_ = std::make_unique<ForcedEnd>();
        ListeningConnection::Options options{.address = address};
        options.reconnect = false;  // a session bus does not come back
        sessionWatch_ = std::make_unique<ListeningConnection>(
            std::move(options), ListeningConnection::Handlers{.lost = [this] {
                // On the listening thread, which the destructor joins before anything else.
                forcedEnd_->arm(forcedEndDelay_);
                QMetaObject::invokeMethod(this, "busDisconnected", Qt::QueuedConnection);
            }});
    }
    const auto reply = bus.interface()->registerService(QLatin1String(serviceName),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Role::Primary;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) return Role::Secondary;
    owned_ = true;
    reachable_ = bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAdaptors);
    if (!reachable_) {
        // The name is kept: it still tells a second launch that this clock runs.
        std::fprintf(stderr, "kestrelwick: cannot offer %s on the session bus; a second launch cannot open this "
                             "clock's panel\n",
                     objectPath);
    }
    return Role::Primary;
}

void SingleInstance::busDisconnected() {
    if (lost_ || !owned_) return;
    lost_ = true;
    Q_EMIT sessionBusLost();
}

qint64 SingleInstance::lockHolder() const {
    QFile file(lockPath_);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.read(32).trimmed().toLongLong();
}

bool SingleInstance::activatePrimary() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    call << QVariantMap();
    const QDeadlineTimer deadline(3000);
    for (;;) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        const bool nobodyYet = reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                               reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
        if (!nobodyYet || deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(SingleInstance* owner)
    : QDBusAbstractAdaptor(owner), owner_(owner) {}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap&) {
    QMetaObject::invokeMethod(owner_, &SingleInstance::activateRequested, Qt::QueuedConnection);
}

void FreedesktopApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { Activate({}); }

void FreedesktopApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    Activate({});
}

}  // namespace kestrelwick
