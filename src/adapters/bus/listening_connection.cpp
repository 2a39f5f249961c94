/*
 * Keeps one private bus connection on a thread of its own and turns matching signals into queued
 * calls of `heard`. The constructor creates an eventfd and starts the thread; run() calls
 * listenOnce() once per connection and waits between tries, doubling the delay while the bus gives
 * no answer. listenOnce() registers, adds the match rules and learns the sender's owner through
 * replies matched by serial, and only then lets signals through to announce(). The two threads
 * share the stop flag, the eventfd and the flag that folds announcements together; the rest of a
 * connection's state lives in a Session on the listening thread's stack.
 */
#include "adapters/bus/listening_connection.h"

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace kestrelwick {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* busName = "org.freedesktop.DBus";

// libdbus hands over each watch through this, with `data` pointing at the Session's list. TRUE
// reports success; FALSE would mean out of memory and make libdbus give up on the watch.
dbus_bool_t addWatch(DBusWatch* watch, void* data) {
    static_cast<std::vector<DBusWatch*>*>(data)->push_back(watch);
    return TRUE;
}

// A removed watch must leave the list at once, because libdbus may free it afterwards and the poll
// loop would then read a dead pointer.
void removeWatch(DBusWatch* watch, void* data) { std::erase(*static_cast<std::vector<DBusWatch*>*>(data), watch); }

void toggleWatch(DBusWatch*, void*) {}  // whether a watch is enabled is read before each poll

// An empty `wanted` matches everything, even a header field the message lacks (null); with a
// filter set, a missing field never matches.
bool same(const char* value, const std::string& wanted) {
    return wanted.empty() || (value && wanted == value);
}

// Answers a method call with an error at once, since nothing here serves calls.
void refuseCall(DBusConnection* connection, DBusMessage* message) {
    // Signals, returns and errors also arrive here and are dropped; only a call whose sender
    // expects a reply is answered.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL || dbus_message_get_no_reply(message)) return;
    if (DBusMessage* error = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "This connection only listens")) {
        dbus_connection_send(connection, error, nullptr);
        dbus_message_unref(error);
    }
}

}  // namespace

// One connection, from open to close, on the listening thread.
struct ListeningConnection::Session {
    enum class Call { Hello, AddMatch, GetNameOwner };

    DBusConnection* connection = nullptr;
    std::vector<DBusWatch*> watches;
    // Holds the calls still unanswered. Readiness is judged by this map being empty, so every call
    // sent while registering must be entered here.
    std::map<dbus_uint32_t, Call> waiting;  // by serial
    // Empty while nobody owns the name, and then no signal from a named sender passes.
    std::string owner;  // the unique name owning Options::sender
    bool ready = false;
    bool failed = false;

    // Queues a call to the bus daemon without waiting and files its serial under `kind`, so that
    // listenOnce() knows what a later reply answers. False means nothing was sent and no reply is
    // to be expected.
    bool call(Call kind, const char* member, const char* argument = nullptr) {
        DBusMessage* message = dbus_message_new_method_call(busName, "/org/freedesktop/DBus", busName, member);
        if (!message) return false;
        if (argument) dbus_message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
        dbus_uint32_t serial = 0;
        const bool sent = dbus_connection_send(connection, message, &serial);
        dbus_message_unref(message);
        if (sent) waiting[serial] = kind;
        return sent;
    }
};

ListeningConnection::ListeningConnection(Options options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)) {
    // Without the eventfd the thread could not be woken to stop, so none is started, and the
    // negative descriptor tells the destructor there is nothing to join.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        std::fprintf(stderr, "kestrelwick: cannot listen on %s (%s)\n", options_.address.c_str(), std::strerror(errno));
        return;
    }
    // Started last, since run() uses the options, handlers and eventfd straight away.
    thread_ = std::thread([this] { run(); });
}

ListeningConnection::~ListeningConnection() {
    // Set before the write, so a thread woken by the eventfd already finds the flag true.
    stopping_ = true;
    if (stopFd_ < 0) return;
    const std::uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The join comes before the close: the thread polls this descriptor until it ends, and a
    // closed number could be reused for another file.
    if (thread_.joinable()) thread_.join();
    ::close(stopFd_);
}

std::string ListeningConnection::sessionBusAddress() {
    if (const char* configured = std::getenv("DBUS_SESSION_BUS_ADDRESS"); configured && *configured) return configured;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    // The path must be a socket owned by this user; a missing file, another user's socket or a
    // plain file all give an empty address.
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::getuid() || !S_ISSOCK(st.st_mode)) return {};
    // D-Bus addresses reserve characters such as commas and semicolons, so a path containing them
    // has to be escaped to remain one value.
    char* escaped = dbus_address_escape_value(path.c_str());
    if (!escaped) return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

std::string ListeningConnection::systemBusAddress() {
    if (const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); configured && *configured) return configured;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

// With the default options a bus that never answers is tried again after 250, 500, 1000 ms and so
// on to 16000, then every 30000, as 32000 is capped. A connection that had become ready resets the
// delay to 250, and a failure after that continues from 500.
void ListeningConnection::run() {
    std::chrono::milliseconds retry{0};
    for (;;) {
        const Outcome outcome = listenOnce();
        if (outcome == Outcome::Stopped) return;
        if (outcome == Outcome::Lost) {
            if (!options_.reconnect) {
                if (handlers_.lost) handlers_.lost();
                return;
            }
            retry = options_.firstRetry;  // it answered: it may be back soon
        } else {
            retry = retry.count() == 0 ? options_.firstRetry : std::min(retry * 2, options_.lastRetry);
        }
        if (waitForStop(retry)) return;
    }
}

// Runs one connection from open to close. Unanswered is the starting outcome, so each break that
// sets nothing else (a refusal, a timeout, a poll error) leads run() to back off.
ListeningConnection::Outcome ListeningConnection::listenOnce() {
    if (stopping_) return Outcome::Stopped;
    DBusError error;
    dbus_error_init(&error);
    Session session;
    // A private connection is not shared with other libdbus users in the process, so its watches
    // and messages belong to this thread, which must also close it before the last unref.
    session.connection = dbus_connection_open_private(options_.address.c_str(), &error);
    dbus_error_free(&error);
    if (!session.connection) return Outcome::Unanswered;
    DBusConnection* const connection = session.connection;
    // libdbus would otherwise end the whole process when a registered connection to the bus is
    // lost.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    dbus_connection_set_watch_functions(connection, addWatch, removeWatch, toggleWatch, &session.watches, nullptr);

    // Hello first; the rules and the owner once it is answered (sent then, not queued behind it,
    // since libdbus's own dbus_bus_register would block holding a lock QtDBus also takes).
    session.call(Session::Call::Hello, "Hello");
    // One deadline covers the whole registration, not each reply, so a bus that answers slowly
    // call by call cannot stretch it.
    const auto deadline = SteadyClock::now() + options_.replyTimeout;
    Outcome outcome = Outcome::Unanswered;
    std::vector<pollfd> fds;
    std::vector<DBusWatch*> polled;
    for (;;) {
        // Drains everything libdbus has already read before polling again: queued messages no
        // longer make the socket readable, so poll() could sleep while they wait.
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            const int type = dbus_message_get_type(message);
            const auto answered = type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR
                                      ? session.waiting.find(dbus_message_get_reply_serial(message))
                                      : session.waiting.end();
            if (answered != session.waiting.end()) {
                const Session::Call kind = answered->second;
                // Erased before the follow-up calls are sent, so that the emptiness test below
                // sees just what is still outstanding: after Hello that is the new calls, and the
                // session is not ready yet.
                session.waiting.erase(answered);
                const bool ok = type == DBUS_MESSAGE_TYPE_METHOD_RETURN;
                if (kind == Session::Call::Hello && ok) {
                    if (!options_.sender.empty()) {
                        // Owner changes are listened for before the owner is asked, so none is missed.
                        const std::string rule = std::string("type='signal',sender='") + busName +
                                                 "',path='/org/freedesktop/DBus',interface='" + busName +
                                                 "',member='NameOwnerChanged',arg0='" + options_.sender + "'";
                        session.call(Session::Call::AddMatch, "AddMatch", rule.c_str());
                    }
                    for (const std::string& rule : options_.matchRules) {
                        session.call(Session::Call::AddMatch, "AddMatch", rule.c_str());
                    }
                    if (!options_.sender.empty()) {
                        session.call(Session::Call::GetNameOwner, "GetNameOwner", options_.sender.c_str());
                    }
                } else if (kind == Session::Call::GetNameOwner) {
                    const char* owner = nullptr;
                    // The string belongs to the message, so it is copied into the session before
                    // the message is released.
                    if (ok && dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
                        session.owner = owner;
                    }  // else no owner yet (NameHasNoOwner)
                } else if (!ok) {
                    session.failed = true;  // Hello or a rule refused: tried again later
                }
                // Becoming ready counts as something heard, since signals that arrived during
                // registration were not announced.
                if (!session.failed && !session.ready && session.waiting.empty()) {
                    session.ready = true;
                    announce();
                }
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
                const char* sender = dbus_message_get_sender(message);
                // The sender must be the bus itself, a name no peer can take, before an ownership
                // change is believed. These signals are followed even before the session is ready.
                if (!options_.sender.empty() && sender && std::strcmp(sender, busName) == 0 &&
                    dbus_message_is_signal(message, busName, "NameOwnerChanged")) {
                    const char *name = nullptr, *from = nullptr, *to = nullptr;
                    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &from,
                                              DBUS_TYPE_STRING, &to, DBUS_TYPE_INVALID) &&
                        options_.sender == name) {
                        // Empty when the name was given up, which silences the sender filter until
                        // a new owner appears.
                        session.owner = to;
                    }
                } else if (session.ready && !dbus_message_has_interface(message, DBUS_INTERFACE_LOCAL) &&
                           same(dbus_message_get_path(message), options_.path) &&
                           same(dbus_message_get_interface(message), options_.interface) &&
                           same(dbus_message_get_member(message), options_.member) &&
                           (options_.sender.empty() || (!session.owner.empty() && sender && session.owner == sender))) {
                    announce();
                }
            } else {
                refuseCall(connection, message);
            }
            dbus_message_unref(message);
        }
        if (stopping_) {
            outcome = Outcome::Stopped;
            break;
        }
        if (session.failed) break;
        // Checked only after the queue is drained, so signals received just before the loss are
        // still announced. Lost is reserved for a session that had become ready.
        if (!dbus_connection_get_is_connected(connection)) {
            outcome = session.ready ? Outcome::Lost : Outcome::Unanswered;
            break;
        }
        int timeout = -1;  // a ready connection waits for as long as the bus stays quiet
        if (!session.ready) {
            // Rounded up, so that 0.4 ms left gives a timeout of 1 rather than 0 and the loop does
            // not spin until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) break;  // no answer in time
            timeout = static_cast<int>(left.count());
        }
        // Slot 0 is the eventfd, hence polled[i] belongs to fds[i + 1]. Both lists are rebuilt
        // each round, since watches come, go and are toggled while others are handled.
        fds.assign(1, pollfd{stopFd_, POLLIN, 0});
        polled.clear();
        for (DBusWatch* watch : session.watches) {
            if (!dbus_watch_get_enabled(watch)) continue;
            const unsigned flags = dbus_watch_get_flags(watch);
            const short events = static_cast<short>(((flags & DBUS_WATCH_READABLE) ? POLLIN : 0) |
                                                    ((flags & DBUS_WATCH_WRITABLE) ? POLLOUT : 0));
            fds.push_back(pollfd{dbus_watch_get_unix_fd(watch), events, 0});
            polled.push_back(watch);
        }
        // An interrupted poll leaves every revents at zero, so the code below handles nothing and
        // the loop starts over.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) {
            outcome = Outcome::Stopped;
            break;
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 1].revents;
            // A watch handled before may have removed this one.
            if (revents == 0 || std::find(session.watches.begin(), session.watches.end(), polled[i]) == session.watches.end())
                continue;
            unsigned flags = 0;
            if (revents & POLLIN) flags |= DBUS_WATCH_READABLE;
            if (revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
            if (revents & POLLERR) flags |= DBUS_WATCH_ERROR;
            if (revents & POLLHUP) flags |= DBUS_WATCH_HANGUP;
            dbus_watch_handle(polled[i], flags);
        }
    }
    // Closing runs while the watch callbacks are still installed; they are cleared before the
    // unref, so libdbus keeps no pointer to the session's list once the session is gone.
    dbus_connection_close(connection);
    dbus_connection_set_watch_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_unref(connection);
    return outcome;
}

// Sleeps on the eventfd, which is never read: once written it stays readable, so a stop requested
// before this call ends the wait at once.
bool ListeningConnection::waitForStop(std::chrono::milliseconds span) const {
    pollfd fd{stopFd_, POLLIN, 0};
    while (!stopping_) {
        const int n = ::poll(&fd, 1, static_cast<int>(span.count()));
        if (n >= 0) return n > 0 || stopping_;
        if (errno != EINTR) return stopping_;
    }
    return true;
}

void ListeningConnection::announce() {
    // The exchange both tests and sets the flag, so of several signals heard before the handler
    // runs only the first queues a call.
    if (!handlers_.heard || announcementWaits_.exchange(true)) return;  // one waiting covers this one
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            // Cleared before the handler runs, so a signal that arrives while it works queues
            // another call and the change is not missed.
            announcementWaits_ = false;
            if (handlers_.heard) handlers_.heard();
        },
        Qt::QueuedConnection);
}

}  // namespace kestrelwick
