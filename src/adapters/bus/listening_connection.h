#pragma once

#include <dbus/dbus.h>

#include <string>

namespace kestrelwick::listening_bus {

// Private libdbus connections that only listen, each driven by a thread of its own, so that a bus
// that does not answer holds up that thread alone (QtDBus connects every bus on one thread).

// Opens the bus at `address`; null when it cannot be reached. A lost bus does not end the process.
DBusConnection* open(const std::string& address);
// Calls a method of the bus itself, with one string argument or none; the reply, or null.
// Hello is sent this way rather than by dbus_bus_register, which holds a lock of libdbus's own
// while it waits and would block QtDBus connecting to any bus meanwhile.
DBusMessage* callBus(DBusConnection* connection, const char* member, const char* argument = nullptr);
// Answers a method call with an error at once, since nothing here serves calls.
void refuseCall(DBusConnection* connection, DBusMessage* message);
void close(DBusConnection* connection);

}  // namespace kestrelwick::listening_bus
