#pragma once

// Scenarios run in a child process: a test starts its own binary again with KESTRELWICK_SCENARIO
// naming one, and the child runs it instead of the tests and exits with its result. This lets a
// test kill a process mid-write, or run with other limits or another user, without disturbing
// the test process itself.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

namespace kestrelwick::testing {

inline std::map<std::string, std::function<int()>>& scenarios() {
    static std::map<std::string, std::function<int()>> registry;
    return registry;
}

struct ScenarioRegistrar {
    ScenarioRegistrar(const char* name, std::function<int()> body) { scenarios()[name] = std::move(body); }
};

// Starts this binary again running the scenario, with extra environment variables.
inline void startScenario(QProcess& process, const QString& name, const QMap<QString, QString>& env = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRELWICK_SCENARIO"), name);
    for (auto it = env.begin(); it != env.end(); ++it) environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), {});
}

}  // namespace kestrelwick::testing
