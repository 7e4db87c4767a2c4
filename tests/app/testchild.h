#pragma once
// The test binary started again in a child process to run one helper test. The child runs that test
// alone, whatever run the parent belongs to: none of the parent's googletest settings reach it (a
// sharded parent's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX would hand the helper to one shard only, and
// its status file, repeats or report file would be the parent's).
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace apptest {

inline void StartTestChild(QProcess& Child, const QString& TestName,
                           QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment()) {
    for (const QString& name : Environment.keys())
        if (name.startsWith(QLatin1String("GTEST_"))) Environment.remove(name);
    Child.setProcessEnvironment(Environment);
    Child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + TestName});
}

} // namespace apptest
