#pragma once

#include <QString>

#include <csignal>
#include <cstdio>

#include <sys/types.h>

namespace kestrelwick::testing {

// A bus of its own beside the test's session bus (for one program, or to stand in for the
// system bus); stopped at the end.
class ExtraBus {
public:
    ExtraBus() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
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

}  // namespace kestrelwick::testing
