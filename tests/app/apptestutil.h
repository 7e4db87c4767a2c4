#pragma once
// Helpers of the program's window tests: folders and files made on the spot, the project's file
// list as names, and a recorder of the bus messages a test waits for.
#include "Common/filelist.h"
#include "Common/messagebus.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace apptest {

inline QString MakeFolder(const QString& path) {
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return QFileInfo(path).canonicalFilePath();
}

inline void MakeFile(const QString& path, const QByteArray& data = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites the file with junk of the same size and gives it back its write time: a file that
// only a cache going by name, size and time can still answer for.
inline void OverwriteKeepingSizeAndTime(const QString& path) {
    QFile file(path);
    const qint64 size = file.size();
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0) << path.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(QByteArray(size, '\x11')), size);
    ASSERT_TRUE(file.flush());  // written before the time is set back
    // To the nanosecond: the cache keeps the time as the file system does.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

// The full paths in the list, in its order.
inline QStringList ListedPaths(const common::TFileList& list) {
    QStringList paths;
    for (int i = 0; i < list.Count(); ++i)
        paths << list.GetPath(i);
    return paths;
}

// Keeps a copy of every message of type T sent while it lives.
template <typename T>
class TBusRecorder {
public:
    TBusRecorder() { common::MessageBus().Subscribe<T>(this, &TBusRecorder::Handle); }
    ~TBusRecorder() { common::MessageBus().Unsubscribe(this); }
    TBusRecorder(const TBusRecorder&) = delete;
    TBusRecorder& operator=(const TBusRecorder&) = delete;

    std::vector<T> Received;

private:
    void Handle(common::TMessageBus2*, const T& msg) { Received.push_back(msg); }
};

} // namespace apptest
