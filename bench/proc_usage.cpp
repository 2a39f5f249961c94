/*
 * Turns the kernel's text under /proc into memory figures and per-thread counters; a file that
 * cannot be opened reads as empty text, so a vanished process gives fallback values instead of an
 * error.
 */
#include "proc_usage.h"

#include <QDir>
#include <QFile>

namespace kestrelwick::bench {
namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The key carries its colon, so "Pss:" does not match the line "Pss_Anon:". From "VmRSS: 1234 kB"
// this returns 1234, and -1 when no line starts with the key.
long field(const QByteArray& text, const char* key) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

}  // namespace

Memory memoryOf(qint64 pid) {
    const QByteArray rollup = readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    return {field(readFile(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS:"), field(rollup, "Pss:"),
            field(rollup, "Pss_Anon:")};
}

ThreadUsage usageOf(qint64 pid) {
    ThreadUsage threads;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Usage& u = threads[task];
        const QList<QByteArray> schedstat = readFile(base + u'/' + task + QStringLiteral("/schedstat")).split(' ');
        // A schedstat of "5000000 120 42" gives 5 ms and 42 wake-ups.
        u.cpuMs = schedstat.value(0).toDouble() / 1e6;
        u.wakeups = schedstat.value(2).trimmed().toLong();
        const QByteArray status = readFile(base + u'/' + task + QStringLiteral("/status"));
        u.switches = field(status, "voluntary_ctxt_switches:") + field(status, "nonvoluntary_ctxt_switches:");
    }
    return threads;
}

// Walks the later reading only: a thread new in it counts from zero, one that has ended drops out.
// One thread going from 5 to 8 ms and a new one at 2 ms sum to 5 ms.
Usage difference(const ThreadUsage& before, const ThreadUsage& after) {
    Usage d;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const Usage start = before.value(it.key());
        d.cpuMs += it.value().cpuMs - start.cpuMs;
        d.wakeups += it.value().wakeups - start.wakeups;
        d.switches += it.value().switches - start.switches;
    }
    return d;
}

}  // namespace kestrelwick::bench
