#include "DbusSim.h"
#include "FilesHelper.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 60000; // a failure bound only

// File names a user may well give a saved report.
const char* const kNames[] = {
    "log report.txt",
    "it's \"the\" report.txt",
    "a;b & $(echo c) `d`.txt",
    "Protokoll für Äpfel.txt",
};

class Reveal : public ::testing::Test
{
protected:
    // Each test needs the private session bus and the awkwardly named folder, or it stops here.
    void SetUp() override
    {
        // The private bus stands in for the session bus in this process.
        ASSERT_TRUE(DbusSim::PrivateBus::Session().isRunning()) << qPrintable(DbusSim::PrivateBus::Session().error());
        ASSERT_TRUE(dir.isValid());
    }

    QString makeFile(const char* name)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        // Only an empty file is needed. The path is returned even when the open fails, and the
        // failure is reported.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // The folder's own name is awkward too.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/reveal it's \"here\"-XXXXXX")};
};

TEST_F(Reveal, FileManagerIsAskedToShowTheFileWhateverItsName)
{
    DbusSim::FileManagerService fileManager(DbusSim::PrivateBus::Session().address());
    ASSERT_TRUE(fileManager.registered());
    int expected = 0;
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const QString path = makeFile(name);
        Platform::FilesHelper::ShowFileInFolder(path);
        ++expected;
        // Calls add up over the loop, so each name must raise the count by exactly one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager.calls().size() == expected; }, kWaitMs));
        const DbusSim::FileManagerStandIn::Call call = fileManager.calls().last();
        EXPECT_EQ(call.method, QStringLiteral("ShowItems"));
        ASSERT_EQ(call.uris.size(), 1);
        // In strict mode an unencoded space or quote makes the URL invalid, so each name must
        // arrive percent-encoded.
        const QUrl url(call.uris.first(), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << qPrintable(call.uris.first());
        EXPECT_EQ(url.scheme(), QStringLiteral("file"));
        EXPECT_EQ(url.toLocalFile(), path);
    }
}

TEST_F(Reveal, WithoutFileManagerTheFolderIsOpened)
{
    // A stand-in opener first on the path records the one argument it gets.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    const QString record = bin.filePath(QStringLiteral("args"));
    {
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes the argument count, then each argument on its own line, to a temporary
        // file and renames it. The record therefore appears complete all at once.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$(dirname \"$0\")/args\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);

    const QString path = makeFile(kNames[2]);
    Platform::FilesHelper::ShowFileInFolder(path);
    const bool opened = QTest::qWaitFor([&] { return QFile::exists(record); }, kWaitMs);
    // PATH is restored before the assertion, so a failure doesn't leave it changed for later
    // tests.
    qputenv("PATH", oldPath);
    ASSERT_TRUE(opened);

    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = args.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QByteArray("1"));
    // A plain path would give an empty toLocalFile, so the single argument must be a file URL for
    // the folder, not for the file.
    EXPECT_EQ(QUrl(QString::fromUtf8(lines.at(1))).toLocalFile(), QDir(dir.path()).absolutePath());
}

} // namespace
