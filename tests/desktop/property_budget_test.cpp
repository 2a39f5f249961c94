// Property calls on the tray item within a budget per caller: a caller that floods the item with
// GetAll and never reads has a bounded number of replies sent to it, while other callers are
// answered; and within the budget every reply is the one QtDBus itself gives.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <dbus/dbus.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/bus/dbus_menu.h"
#include "adapters/bus/property_reads.h"
#include "adapters/bus/status_notifier_item.h"
#include "ui/clock_face_icon.h"

namespace kestrelwick {
namespace {

using namespace std::chrono_literals;
using Clock = PropertyReadBudget::Clock;

TEST(PropertyReadBudget, EachCallerHasABurstThatRefillsAndFullBucketsAreForgotten) {
    PropertyReadBudget budget({4, 2});
    const Clock::time_point t0{};
    const QString a = QStringLiteral(":1.1"), b = QStringLiteral(":1.2");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(budget.take(a, t0)) << i;
    EXPECT_FALSE(budget.take(a, t0));
    EXPECT_TRUE(budget.take(b, t0));  // a bucket of its own
    EXPECT_FALSE(budget.take(a, t0 + 400ms));  // 0.8 calls back
    EXPECT_TRUE(budget.take(a, t0 + 500ms));
    EXPECT_FALSE(budget.take(a, t0 + 500ms));
    EXPECT_FALSE(budget.take(a, t0 - 10s));  // a clock read out of order gives nothing back
    // Long quiet: back to the burst, no more.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(budget.take(a, t0 + 1h)) << i;
    EXPECT_FALSE(budget.take(a, t0 + 1h));

    // Callers that came once each and left: once their buckets are full again they are not kept.
    for (int i = 0; i < 10'000; ++i) budget.take(QStringLiteral(":2.%1").arg(i), t0 + 2h);
    EXPECT_LE(budget.callersKept(), 20'000);
    for (int i = 0; i < 100; ++i) budget.take(QStringLiteral(":3.%1").arg(i), t0 + 3h);
    EXPECT_LE(budget.callersKept(), 200);
}

// --- over the bus ---

// A libdbus connection of the test's own, used from a thread while the item's thread runs Qt's
// event loop.
struct RawConnection {
    RawConnection() {
        DBusError error;
        dbus_error_init(&error);
        connection = dbus_connection_open_private(std::getenv("DBUS_SESSION_BUS_ADDRESS"), &error);
        if (connection && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        dbus_error_free(&error);
    }
    ~RawConnection() {
        if (!connection) return;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    DBusConnection* connection = nullptr;
};

struct Call {
    const char* path;
    const char* interface;  // of the message; nullptr for none
    const char* member;
    std::vector<const char*> strings;
    const char* variant = nullptr;  // a string in a variant after the strings
};

DBusMessage* makeCall(const std::string& destination, const Call& call) {
    DBusMessage* message = dbus_message_new_method_call(destination.c_str(), call.path, call.interface, call.member);
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    for (const char* s : call.strings) dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &s);
    if (call.variant) {
        DBusMessageIter inner;
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "s", &inner);
        dbus_message_iter_append_basic(&inner, DBUS_TYPE_STRING, &call.variant);
        dbus_message_iter_close_container(&args, &inner);
    }
    return message;
}

// The reply as bytes on the wire, its serials, sender and destination set alike.
std::string wireBytes(DBusMessage* reply) {
    if (!reply) return "no reply";
    DBusMessage* copy = dbus_message_copy(reply);
    dbus_message_set_serial(copy, 1);
    dbus_message_set_reply_serial(copy, 1);
    dbus_message_set_sender(copy, ":0.0");
    dbus_message_set_destination(copy, ":0.0");
    char* bytes = nullptr;
    int length = 0;
    std::string out = dbus_message_marshal(copy, &bytes, &length) ? std::string(bytes, length) : "unmarshallable";
    dbus_free(bytes);
    dbus_message_unref(copy);
    return out;
}

// Runs `work` on a thread of its own while this one runs the event loop.
void runBeside(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done.load(); }, 60000);
    thread.join();
}

// An item as the program has it, and beside it a reference: the same item's objects exported
// on a connection of their own by the test, with QtDBus answering their properties itself.
class ItemAndReference : public ::testing::Test {
protected:
    void SetUp() override {
        for (StatusNotifierItem* item : {&item_, &reference_}) {
            item->setLabel(QStringLiteral("PST  Tue 9:00 AM"), QStringLiteral("PST  Wed 12:00 PM"));
            item->setToolTip(QStringLiteral("Los Angeles  9:00 AM Tue"));
            item->setIcon({clockFaceIcon(9, 0, 16), clockFaceIcon(9, 0, 22), clockFaceIcon(9, 0, 32)});
        }
        ASSERT_TRUE(item_.start());
        referenceBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("reference"));
        QObject* menu = nullptr;
        for (QObject* child : reference_.children())
            if (child->findChild<DBusMenuAdaptor*>(QString(), Qt::FindDirectChildrenOnly)) menu = child;
        ASSERT_TRUE(menu);
        ASSERT_TRUE(referenceBus_.registerObject(QLatin1String(StatusNotifierItem::menuPath), menu,
                                                 QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(referenceBus_.registerObject(QLatin1String(StatusNotifierItem::itemPath), &reference_,
                                                 QDBusConnection::ExportAdaptors));
        itemName_ = item_.serviceName().toStdString();
        referenceName_ = referenceBus_.baseService().toStdString();
    }
    void TearDown() override {
        referenceBus_.unregisterObject(QLatin1String(StatusNotifierItem::itemPath));
        referenceBus_.unregisterObject(QLatin1String(StatusNotifierItem::menuPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("reference"));
    }

    StatusNotifierItem item_{QStringLiteral("kestrelwick"), StatusNotifierItem::Host::GnomeShell};
    StatusNotifierItem reference_{QStringLiteral("kestrelwick"), StatusNotifierItem::Host::GnomeShell};
    QDBusConnection referenceBus_{QString()};
    std::string itemName_, referenceName_;
};

TEST_F(ItemAndReference, RepliesWithinTheBudgetAreQtDBusOwnByteForByte) {
    constexpr const char* props = "org.freedesktop.DBus.Properties";
    constexpr const char* sni = "org.kde.StatusNotifierItem";
    constexpr const char* menu = "com.canonical.dbusmenu";
    const char* item = StatusNotifierItem::itemPath;
    const char* menuBar = StatusNotifierItem::menuPath;
    const std::vector<Call> calls = {
        {"/", "org.freedesktop.DBus.Introspectable", "Introspect", {}},
        {item, "org.freedesktop.DBus.Introspectable", "Introspect", {}},
        {menuBar, "org.freedesktop.DBus.Introspectable", "Introspect", {}},
        {item, props, "GetAll", {sni}},
        {item, props, "GetAll", {""}},
        {item, props, "GetAll", {props}},
        {item, props, "GetAll", {"org.example.None"}},
        {item, nullptr, "GetAll", {sni}},
        {item, props, "Get", {sni, "XAyatanaLabel"}},
        {item, props, "Get", {sni, "IconPixmap"}},
        {item, props, "Get", {sni, "ToolTip"}},
        {item, props, "Get", {sni, "Menu"}},
        {item, props, "Get", {sni, "WindowId"}},
        {item, props, "Get", {sni, "NoSuchProperty"}},
        {item, props, "Get", {"", "Title"}},
        {item, props, "Get", {"", "NoSuchProperty"}},
        {item, props, "Get", {props, "objectName"}},
        {item, props, "Get", {"org.example.None", "Id"}},
        {item, nullptr, "Get", {sni, "Id"}},
        {item, props, "Get", {sni}},  // the wrong signature
        {item, props, "Frobnicate", {}},
        {item, props, "Set", {sni, "Title"}, "x"},
        {item, props, "Set", {sni, "NoSuchProperty"}, "x"},
        {item, props, "Set", {"org.example.None", "Id"}, "x"},
        {item, props, "Set", {"", "Title"}, "x"},
        {item, props, "Set", {"", "NoSuchProperty"}, "x"},
        {item, props, "Set", {sni, "objectName"}, "renamed"},  // QObject's, writable
        {item, props, "Get", {"", "objectName"}},
        {menuBar, props, "GetAll", {menu}},
        {menuBar, props, "GetAll", {""}},
        {menuBar, props, "Get", {menu, "Version"}},
        {menuBar, props, "Get", {menu, "IconThemePath"}},
        {menuBar, props, "Set", {menu, "Status"}, "x"},
    };
    // One client: its property calls (all but the three Introspect) stay within its burst.
    std::vector<std::string> got, expected;
    runBeside([&] {
        RawConnection client;
        if (!client.connection) return;
        for (const Call& call : calls) {
            for (const auto& [name, out] : {std::pair{itemName_, &got}, std::pair{referenceName_, &expected}}) {
                DBusMessage* message = makeCall(name, call);
                DBusPendingCall* pending = nullptr;
                dbus_connection_send_with_reply(client.connection, message, &pending, 10000);
                dbus_pending_call_block(pending);
                DBusMessage* reply = dbus_pending_call_steal_reply(pending);  // a reply or an error
                dbus_pending_call_unref(pending);
                out->push_back(wireBytes(reply));
                if (reply) dbus_message_unref(reply);
                dbus_message_unref(message);
            }
        }
    });
    ASSERT_EQ(got.size(), calls.size());
    ASSERT_EQ(expected.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << calls[i].path << " " << calls[i].member << " "
                                       << (calls[i].strings.empty() ? "" : calls[i].strings[0]);
        EXPECT_GT(got[i].size(), 20u);
    }
    // The item is there, with the one Properties interface QtDBus lists.
    const QString introspection = QString::fromStdString(got[1]);
    EXPECT_TRUE(introspection.contains(QLatin1String(sni)));
    EXPECT_EQ(introspection.count(QLatin1String(props)), 1);
}

TEST_F(ItemAndReference, ACallerThatFloodsAndNeverReadsGetsABoundedNumberOfReplies) {
    constexpr int calls = 1000;
    int replies = 0;
    long long replyBytes = 0;
    bool introspected = false;
    std::string label;
    QElapsedTimer timer;
    timer.start();
    runBeside([&] {
        RawConnection flooder, host;
        if (!flooder.connection || !host.connection) return;
        std::set<dbus_uint32_t> serials;
        // GetAll on both objects, all sent before any reply is read.
        for (int i = 0; i < calls; ++i) {
            const bool onItem = i % 2 == 0;
            DBusMessage* message = makeCall(itemName_, {onItem ? StatusNotifierItem::itemPath : StatusNotifierItem::menuPath,
                                                        "org.freedesktop.DBus.Properties", "GetAll",
                                                        {onItem ? "org.kde.StatusNotifierItem" : "com.canonical.dbusmenu"}});
            dbus_uint32_t serial = 0;
            dbus_connection_send(flooder.connection, message, &serial);
            serials.insert(serial);
            dbus_message_unref(message);
        }
        // Then a call outside the budget, answered after all of them.
        DBusMessage* last = makeCall(itemName_, {StatusNotifierItem::itemPath, "org.freedesktop.DBus.Introspectable", "Introspect", {}});
        dbus_uint32_t lastSerial = 0;
        dbus_connection_send(flooder.connection, last, &lastSerial);
        dbus_message_unref(last);
        dbus_connection_flush(flooder.connection);
        while (!introspected && dbus_connection_read_write(flooder.connection, 30000)) {
            while (DBusMessage* message = dbus_connection_pop_message(flooder.connection)) {
                if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
                    if (serial == lastSerial) introspected = true;
                    if (serials.count(serial)) {
                        ++replies;
                        char* bytes = nullptr;
                        int length = 0;
                        if (dbus_message_marshal(message, &bytes, &length)) replyBytes += length;
                        dbus_free(bytes);
                    }
                }
                dbus_message_unref(message);
            }
        }
        // Another caller, right after: answered.
        DBusMessage* get = makeCall(itemName_, {StatusNotifierItem::itemPath, "org.freedesktop.DBus.Properties", "Get",
                                                {"org.kde.StatusNotifierItem", "XAyatanaLabel"}});
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(host.connection, get, 10000, nullptr)) {
            DBusMessageIter args, inner;
            const char* text = nullptr;
            if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&args, &inner);
                if (dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&inner, &text);
            }
            if (text) label = text;
            dbus_message_unref(reply);
        }
        dbus_message_unref(get);
    });
    ASSERT_TRUE(introspected);
    // The burst, and what came back while the flood was handled; a loaded machine gives more
    // time and so a little more, never the flood.
    const auto limits = PropertyReadBudget::defaultLimits;
    const long long seconds = timer.elapsed() / 1000 + 1;
    EXPECT_GE(replies, limits.burst);
    EXPECT_LE(replies, limits.burst + limits.perSecond * seconds);
    EXPECT_LE(replyBytes, 16'000LL * replies);
    EXPECT_EQ(label, "PST  Tue 9:00 AM");
}

// Many callers, each within its own budget, while the bus reads nothing from the item's
// connection (its daemon stopped, as it stops reading from a connection whose messages it holds
// up to its limit for callers that do not read): what waits to be sent stays within a bound.
TEST_F(ItemAndReference, WhileTheBusReadsNothingFromTheItemItsRepliesStayWithinABound) {
    const QDBusReply<uint> daemon = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
    ASSERT_TRUE(daemon.isValid()) << daemon.error().message().toStdString();
    const pid_t daemonPid = static_cast<pid_t>(daemon.value());  // the test's own bus
    constexpr int callers = 20;
    std::vector<std::unique_ptr<RawConnection>> flooders;
    for (int i = 0; i < callers; ++i) {
        flooders.push_back(std::make_unique<RawConnection>());
        ASSERT_TRUE(flooders.back()->connection);
    }
    // Sent while this thread handles nothing, so the calls wait here until the bus has stopped.
    std::thread sender([&] {
        for (auto& flooder : flooders) {
            for (int i = 0; i < PropertyReadBudget::defaultLimits.burst; ++i) {
                DBusMessage* message = makeCall(itemName_, {StatusNotifierItem::itemPath, "org.freedesktop.DBus.Properties",
                                                            "GetAll", {"org.kde.StatusNotifierItem"}});
                dbus_connection_send(flooder->connection, message, nullptr);
                dbus_message_unref(message);
            }
            dbus_connection_flush(flooder->connection);
        }
        std::this_thread::sleep_for(500ms);  // for the bus to pass them on
        ::kill(daemonPid, SIGSTOP);
    });
    sender.join();
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{daemonPid};
    auto* connection = static_cast<DBusConnection*>(QDBusConnection::sessionBus().internalPointer());
    // Everything the calls leave to send, once handled: the first MB at least, whatever the bound.
    const bool filled = QTest::qWaitFor([&] { return dbus_connection_get_outgoing_size(connection) >= (1 << 20); }, 20000);
    QTest::qWait(500);
    const long waiting = dbus_connection_get_outgoing_size(connection);
    ASSERT_TRUE(filled);
    // And the replies on their way to it: QtDBus queues what this thread sends from a thread of its
    // own, so a reply let through counts here a moment later; on a loaded machine some tens of
    // them (without the bound all 640 of the calls' replies wait, about 6 MB).
    EXPECT_LE(waiting, 2 * BudgetedPropertiesAdaptor::maxQueuedBytes);
}

}  // namespace
}  // namespace kestrelwick
