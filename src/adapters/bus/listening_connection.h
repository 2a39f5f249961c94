#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestrelwick {

// A private libdbus connection that only listens, driven by a thread it owns, so that a bus that
// does not answer holds up that thread alone (QtDBus connects every bus on one thread). The
// thread waits in poll() on the bus socket and on an eventfd; the destructor wakes it through
// the eventfd and joins it, so nothing of it outlives its owner.
//
// Hello, the match rules and the sender's owner are asked for without blocking: a bus that
// stays silent past `replyTimeout`, one that cannot be reached, and (with `reconnect`) one that
// goes away are tried again, first after `firstRetry`, then twice as long each time up to
// `lastRetry`.
class ListeningConnection {
public:
    struct Options {
        std::string address;
        // Added once the connection is registered.
        std::vector<std::string> matchRules;
        // Only signals from the connection that owns this well-known name are heard; its owner is
        // followed as the name changes hands (the bus lets any peer send a signal to anyone).
        std::string sender;
        // Only signals on this path, interface and member are heard.
        std::string path;
        std::string interface;
        std::string member;
        // After a bus that answered goes away: connect again (true), or tell `lost` and end.
        bool reconnect = true;
        std::chrono::milliseconds replyTimeout{25000};
        std::chrono::milliseconds firstRetry{250};
        std::chrono::milliseconds lastRetry{30000};
    };
    struct Handlers {
        // On the thread that made the connection, after a signal heard and each time the
        // connection becomes ready (what changed before is caught up with). Never more than one
        // call waits: signals that come while one waits are folded into it.
        std::function<void()> heard;
        // On the listening thread, once, when a bus that answered went away and `reconnect` is
        // false. Runs while the owner lives (the owner's destructor joins the thread first).
        std::function<void()> lost;
    };

    ListeningConnection(Options options, Handlers handlers);
    ~ListeningConnection();
    ListeningConnection(const ListeningConnection&) = delete;
    ListeningConnection& operator=(const ListeningConnection&) = delete;

    // The session bus as libdbus (and so QtDBus) finds it: DBUS_SESSION_BUS_ADDRESS, else the
    // socket $XDG_RUNTIME_DIR/bus when it is the user's own. Empty when there is none.
    static std::string sessionBusAddress();
    // DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
    static std::string systemBusAddress();

private:
    enum class Outcome { Stopped, Unanswered, Lost };
    struct Session;

    void run();
    Outcome listenOnce();
    // Waits up to `span` for the stop request; true when it came.
    bool waitForStop(std::chrono::milliseconds span) const;
    void announce();

    Options options_;
    Handlers handlers_;
    QObject context_;  // lives on the owner's thread; announcements are delivered through it
    std::atomic<bool> announcementWaits_{false};
    std::atomic<bool> stopping_{false};
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace kestrelwick
