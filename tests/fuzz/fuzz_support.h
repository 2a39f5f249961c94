/*
 * Gives the fuzz targets a Qt application, an empty scratch directory and checks that print a
 * message and abort, which a fuzzer records as a crash.
 */
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "support/fakes.h"

namespace kestrelwick::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// One scratch directory for the process, emptied before every input.
inline QString scratch() {
    static QTemporaryDir dir;
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

// A file that cannot be opened reads as empty.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Created once and never deleted. QCoreApplication keeps referring to argc and argv, so they
    // are static.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace kestrelwick::fuzz
