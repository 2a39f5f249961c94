/*
 * Starts a dbus-daemon, points DBUS_SESSION_BUS_ADDRESS at it and terminates it from the
 * destructor. start() has to succeed before anything in the process connects to the session bus,
 * since clients take the address from the environment.
 */
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/types.h>

namespace kestrelwick::testing {

// A private D-Bus session bus for one test process; stopped when the process ends.
class PrivateSessionBus {
public:
    bool start() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!out) return false;
        char line[512];
        std::string address, pid;
        // The address is read first and the process id second. With --fork the launched process
        // exits, so pclose() returns while the daemon runs on.
        if (fgets(line, sizeof line, out)) address = trim(line);
        if (fgets(line, sizeof line, out)) pid = trim(line);
        pclose(out);
        if (address.empty() || pid.empty()) {
            std::fprintf(stderr, "could not start a private session bus (is dbus-daemon installed?)\n");
            return false;
        }
        pid_ = static_cast<pid_t>(std::stol(pid));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }
    ~PrivateSessionBus() {
        // pid_ stays -1 until start() succeeds, and kill(-1) would signal every process the user
        // may signal.
        if (pid_ > 0) kill(pid_, SIGTERM);
    }

private:
    static std::string trim(const char* text) {
        std::string s(text);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        return s;
    }
    pid_t pid_ = -1;
};

}  // namespace kestrelwick::testing
