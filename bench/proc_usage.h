#pragma once
// What /proc says about one process: memory, and CPU time and wake-ups summed over its threads.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kestrelwick::bench {

struct Memory {
    long rssKb = -1;      // VmRSS of /proc/PID/status
    long pssKb = -1;      // Pss of /proc/PID/smaps_rollup
    long pssAnonKb = -1;  // Pss_Anon: the process's own heap and stacks, shared Qt pages left out
};

struct Usage {
    double cpuMs = 0;   // time on a CPU (schedstat field 1, nanoseconds)
    long wakeups = 0;   // times a thread was put on a CPU (schedstat field 3)
    long switches = 0;  // voluntary + involuntary context switches (status)
};

Memory memoryOf(qint64 pid);

// Per thread, so a thread that ends between two readings does not count against the others.
using ThreadUsage = QMap<QString, Usage>;
ThreadUsage usageOf(qint64 pid);
Usage difference(const ThreadUsage& before, const ThreadUsage& after);

}  // namespace kestrelwick::bench
