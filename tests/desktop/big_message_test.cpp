// The real program on a session bus of its own, sent what no host sends: one call far larger
// than any the item takes (70 MB, past the 63 MiB at which libdbus stops reading until memory is
// freed). The clock goes on answering.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "adapters/bus/single_instance.h"
#include "adapters/bus/status_notifier_item.h"
#include "desktop/extra_bus.h"

namespace kestrelwick {
namespace {

QProcessEnvironment clockEnvironment(const QTemporaryDir& home, const QString& bus) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

class BigMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address.isEmpty());
        clock.setProcessEnvironment(clockEnvironment(home, bus.address));
        clock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        clock.start(QStringLiteral(KESTRELWICK_BINARY), {});
        ASSERT_TRUE(clock.waitForStarted(20000));
        probe = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address, QStringLiteral("big-probe")));
        ASSERT_TRUE(probe->isConnected());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return probe->interface()->isServiceRegistered(QLatin1String(SingleInstance::serviceName)).value(); },
            20000));
        service = probe->interface()->serviceOwner(QLatin1String(SingleInstance::serviceName)).value();
        ASSERT_FALSE(service.isEmpty());
    }
    void TearDown() override {
        probe.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("big-probe"));
        clock.terminate();
        clock.waitForFinished(10000);
    }

    // The label, read over the bus as a host reads it.
    QDBusMessage readLabel(int timeout = 5000) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, QLatin1String(StatusNotifierItem::itemPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("XAyatanaLabel");
        return probe->call(get, QDBus::Block, timeout);
    }

    testing::ExtraBus bus;
    QTemporaryDir home;
    QProcess clock;
    std::unique_ptr<QDBusConnection> probe;
    QString service;
};

TEST_F(BigMessageTest, AfterOneHugeCallTheClockGoesOnAnswering) {
    const QDBusMessage before = readLabel();
    ASSERT_EQ(before.type(), QDBusMessage::ReplyMessage) << before.errorMessage().toStdString();
    const QString label = qdbus_cast<QDBusVariant>(before.arguments().value(0)).variant().toString();
    EXPECT_FALSE(label.isEmpty());

    for (const char* member : {"Scroll", "SecondaryActivate"}) {
        SCOPED_TRACE(member);
        QDBusMessage huge = QDBusMessage::createMethodCall(service, QLatin1String(StatusNotifierItem::itemPath),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QLatin1String(member));
        huge << 1 << QString(70'000'000, u'x');  // 70 MB of UTF-8 on the wire
        probe->call(huge, QDBus::Block, 20000);  // answered or not: what counts is what follows

        // A clock still busy with the call under a loaded machine answers late; a deaf one never.
        const QDBusMessage after = readLabel(30000);
        ASSERT_EQ(after.type(), QDBusMessage::ReplyMessage) << after.errorName().toStdString();
        // The same zone's label; its time may have gone on a minute meanwhile (the real clock).
        const QString again = qdbus_cast<QDBusVariant>(after.arguments().value(0)).variant().toString();
        EXPECT_EQ(again.section(u' ', 0, 0), label.section(u' ', 0, 0)) << again.toStdString();
        const QDBusMessage activate = probe->call(
            QDBusMessage::createMethodCall(service, QLatin1String(SingleInstance::objectPath),
                                           QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"))
                << QVariantMap(),
            QDBus::Block, 30000);
        EXPECT_EQ(activate.type(), QDBusMessage::ReplyMessage) << activate.errorName().toStdString();
    }
    EXPECT_EQ(clock.state(), QProcess::Running);
}

}  // namespace
}  // namespace kestrelwick
