#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/types.h>
#include <unistd.h>

namespace kestrelwick::testing {

// A bus of its own beside the test's session bus (for one program, or to stand in for the
// system bus); stopped at the end.
class ExtraBus {
public:
    // At a listening address of its own choice, or the one given ("unix:path=...").
    explicit ExtraBus(const QString& listen = {}) {
        QByteArray command = "dbus-daemon --session --fork --print-address=1 --print-pid=1";
        if (!listen.isEmpty()) command += " --address=" + listen.toLocal8Bit();
        FILE* out = popen(command + " 2>/dev/null", "r");
        if (!out) return;
        char line[512];
        if (fgets(line, sizeof line, out)) address = QString::fromLocal8Bit(line).trimmed();
        if (fgets(line, sizeof line, out)) pid = QString::fromLocal8Bit(line).trimmed().toInt();
        pclose(out);
    }
    ExtraBus(const ExtraBus&) = delete;
    ExtraBus& operator=(const ExtraBus&) = delete;
    ~ExtraBus() { stop(); }
    void stop() {
        if (pid > 0) ::kill(pid, SIGTERM);
        pid = 0;
    }
    QString address;
    pid_t pid = 0;
};

// A bus started from a configuration of its own, listening on a socket in a folder of its own,
// so it can be stopped and started again at the same address (as a system bus is restarted).
// Anyone may own any name and send anything.
class ConfiguredBus {
public:
    ConfiguredBus() {
        socket = dir.path() + QStringLiteral("/system_bus_socket");
        address = QStringLiteral("unix:path=") + socket;
        config = dir.path() + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>kestrelwick-test</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(address).toUtf8());
    }
    ConfiguredBus(const ConfiguredBus&) = delete;
    ConfiguredBus& operator=(const ConfiguredBus&) = delete;
    ~ConfiguredBus() { stop(); }

    bool start() {
        const QByteArray command = "dbus-daemon --config-file=" + QFile::encodeName(config) +
                                   " --fork --print-pid=1 2>/dev/null";
        FILE* out = popen(command.constData(), "r");
        if (!out) return false;
        char line[64];
        if (fgets(line, sizeof line, out)) pid = QString::fromLocal8Bit(line).trimmed().toInt();
        pclose(out);
        return pid > 0 && QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000);
    }
    // Stops the bus and waits until it is gone (it is not this process's child).
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        (void)QTest::qWaitFor([&] { return ended(pid); }, 5000);
        pid = 0;
        QFile::remove(socket);
    }
    // Gone, or a zombie whose parent (not this process) has not collected it yet.
    static bool ended(pid_t process) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
    }

    QTemporaryDir dir;
    QString socket, address, config;
    pid_t pid = 0;
};

}  // namespace kestrelwick::testing
