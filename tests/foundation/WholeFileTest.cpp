/*
 * Checks that WriteWholeFile replaces a file only once every byte was written: under a file-size
 * limit the old content stays, no extra entry is left beside it and an error is reported, while
 * empty data works and bad paths fail.
 */
#include "WholeFile.h"

#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A marker stands in when the file cannot be opened, so a missing file never compares equal to
    // empty data.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(WholeFile, ReplacesTheFileOnlyWhenEveryByteReachedIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.bin"));
    const QByteArray old(64, 'o');
    ASSERT_TRUE(Utils::WriteWholeFile(path, old));
    EXPECT_EQ(ReadAll(path), old);

    // A disk that takes only the first bytes: small enough to sit in a write
    // buffer, and larger than one.
    for (int size : {64, 64 * 1024}) {
        SCOPED_TRACE(size);
        QString error;
        {
            // The limit holds only inside this block, so the writes after it are not restricted.
            FileSizeLimit limit(4);
            ASSERT_TRUE(limit.active());
            EXPECT_FALSE(Utils::WriteWholeFile(path, QByteArray(size, 'n'), &error));
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ReadAll(path), old);
        // Nothing is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("kept.bin")});
    }

    EXPECT_TRUE(Utils::WriteWholeFile(path, "new"));
    EXPECT_EQ(ReadAll(path), QByteArray("new"));
    EXPECT_TRUE(Utils::WriteWholeFile(path, QByteArray()));
    EXPECT_EQ(ReadAll(path), QByteArray(""));

    QString error;
    EXPECT_FALSE(Utils::WriteWholeFile(dir.filePath(QStringLiteral("no/such/folder/x")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // Writing to a directory's own path fails and leaves the directory in place.
    EXPECT_FALSE(Utils::WriteWholeFile(dir.path(), "x"));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

} // namespace
