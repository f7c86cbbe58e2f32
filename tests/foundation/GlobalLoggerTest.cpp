/*
 * Tests for GlobalLogger run it against a log folder inside a temporary directory. Each run
 * creates a file named with today's date and a run number; the file starts with the application
 * summary and then holds one prefixed, time-stamped line per message. The fixture creates files
 * whose modification times lie a month in the past, so start-up pruning and the report's choice of
 * newest files are checked by age, not by name. Each saveLogs report is compared byte for byte
 * with blocks built in the same name, size and contents layout. Further tests cover threads, a
 * process killed mid-run and the process-wide Instance().
 */
#include "GlobalLogger.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QString kTodayPrefix()
{
    // Run files begin with this prefix, today's date as year.month.day plus a hyphen, so a glob on
    // it matches only files a run made today.
    return QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")) + QLatin1Char('-');
}

class GlobalLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The folder is not created here, so tests that create no files first depend on the logger
        // to create it.
        m_folder = m_tmp.filePath(QStringLiteral("data/Logs"));
        // Every file made through makeFile is older than any file a logger writes now, so a
        // newest-first sort puts the run's file ahead of them.
        m_base = QDateTime::currentDateTime().addDays(-30);
    }

    // A file in the log folder whose modification time is `minutes` after a
    // fixed moment a month ago.
    void makeFile(const QString& name, int minutes, const QByteArray& contents = QByteArray(), qint64 size = -1)
    {
        QDir().mkpath(m_folder);
        QFile file(QDir(m_folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
        ASSERT_TRUE(file.flush()); // a later flush would move the time again
        if (size >= 0) {
            ASSERT_TRUE(file.resize(size)); // sparse, so big files are cheap
        }
        // Minutes are turned into seconds, so each index gets its own time and a higher index is
        // always newer.
        ASSERT_TRUE(file.setFileTime(m_base.addSecs(60 * minutes), QFileDevice::FileModificationTime));
    }

    // Sorting by name makes whole-list comparisons independent of the order the folder returns.
    QStringList folderNames() const { return QDir(m_folder).entryList(QDir::Files, QDir::Name); }

    QString runFile() const
    {
        // QDir::Time sorts newest first, so after several runs this is the latest run's file; with
        // none it returns an empty path.
        const QStringList today = QDir(m_folder).entryList({kTodayPrefix() + QLatin1Char('*')}, QDir::Files,
                                                           QDir::Time);
        return today.isEmpty() ? QString() : QDir(m_folder).filePath(today.first());
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file gives an empty array, so the caller's content assertions
        // fail instead of crashing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray block(const QString& name, const QByteArray& tail, qint64 size)
    {
        // One report entry: the name line, a size line, then either the contents plus a blank line
        // or a one-line notice. For example, block("a.log", "hi\n\n", 3) gives "a.log\n3
        // bytes\nhi\n\n".
        return name.toUtf8() + '\n' + QByteArray::number(size) + " bytes\n" + tail;
    }

    // Owns the whole tree, including the log folder and any report target, and removes it after
    // each test.
    QTemporaryDir m_tmp;
    QString m_folder;
    QDateTime m_base;
};

} // namespace

TEST_F(GlobalLoggerTest, FileStartsWithTheSummaryThenPrefixedLines)
{
    {
        // Scoped so the logger is destroyed before its file is read.
        GlobalLogger logger(m_folder);
        logger.message(QtDebugMsg, "debug %d", 1);
        logger.message(QtWarningMsg, "warning %s", "two");
        logger.message(QtCriticalMsg, "critical");
        logger.message(QtFatalMsg, "fatal");
        logger.message(QtInfoMsg, "info %.1f", 2.5);
        // A type outside the known ones gets a blank eight-column prefix.
        logger.message(static_cast<QtMsgType>(7), "other");
    }
    const QByteArray contents = readAll(runFile());
    const QByteArray summary = Utils::GetApplicationInfo().toUtf8();
    ASSERT_TRUE(contents.startsWith(summary)) << contents.constData();
    // Every message line ends in a newline, so six messages split into seven parts, the last one
    // empty.
    const QList<QByteArray> lines = contents.mid(summary.size()).split('\n');
    // Each level prefix is padded to eight columns, and ".{8}" stands for the eight-character time
    // that follows.
    const char* expected[] = {"D:      .{8} debug 1",   "WARN:   .{8} warning two", "ERR:    .{8} critical",
                              "FATAL:  .{8} fatal",     "I:      .{8} info 2.5",    "        .{8} other"};
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    for (int i = 0; i < 6; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(expected[i]))).match(line).hasMatch())
            << line.toStdString();
        // Columns 8 to 15 hold the time as hours, minutes and seconds.
        EXPECT_TRUE(time.match(line.mid(8, 8)).hasMatch()) << line.toStdString();
    }
}

TEST_F(GlobalLoggerTest, RunNumbersSkipEveryTakenName)
{
    const QString prefix = kTodayPrefix();
    // Held by pointer so the first logger can be destroyed before the second is made.
    auto first = std::make_unique<GlobalLogger>(m_folder);
    EXPECT_EQ(folderNames(), QStringList{prefix + QStringLiteral("1.log")});
    first.reset();
    GlobalLogger second(m_folder);
    EXPECT_EQ(folderNames(), (QStringList{prefix + QStringLiteral("1.log"), prefix + QStringLiteral("2.log")}));

    // Any entry takes a name, a folder included; an older date takes none.
    ASSERT_TRUE(QDir(m_folder).mkdir(prefix + QStringLiteral("3.log")));
    makeFile(QStringLiteral("2001.01.01-4.log"), 0);
    // With files 1 and 2 and a folder named 3 already present, the first free number is 4; the
    // older-dated 4 does not block it.
    GlobalLogger third(m_folder);
    EXPECT_TRUE(QFileInfo(QDir(m_folder).filePath(prefix + QStringLiteral("4.log"))).isFile());
}

TEST_F(GlobalLoggerTest, StartKeepsTheNewestFilesWhateverTheirNames)
{
    const auto nameOf = [](int i) {
        // Two-digit numbers keep name order equal to age order, and every third file ends in .txt,
        // so pruning is seen to ignore the extension.
        return QStringLiteral("f%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(QLatin1String(i % 3 ? "log" : "txt"));
    };
    for (int i = 0; i < 40; ++i)
        makeFile(nameOf(i), i);
    GlobalLogger logger(m_folder);
    const QStringList names = folderNames();
    // Of 40 files, the 8 oldest (f00 to f07) are gone; the 32 left plus this run's file make 33.
    EXPECT_EQ(names.size(), 33);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(names.contains(nameOf(i)), i >= 8) << nameOf(i).toStdString();
    EXPECT_FALSE(runFile().isEmpty());
}

TEST_F(GlobalLoggerTest, ReportHoldsTheTenNewestOldestFirst)
{
    for (int i = 0; i < 12; ++i) {
        const QString name = i == 10 ? QStringLiteral("notes.txt") : QStringLiteral("old-%1.log").arg(i);
        // Index 10 becomes notes.txt, whose name does not fit the log pattern, yet it still counts
        // among the newest.
        makeFile(name, i, QStringLiteral("text of %1\n").arg(i).toUtf8());
    }
    GlobalLogger logger(m_folder);
    logger.message(QtWarningMsg, "written before the report");
    const QString target = m_tmp.filePath(QStringLiteral("report.txt"));
    ASSERT_TRUE(logger.saveLogs(target));

    // 12 older files and this run's: the ten newest are old-3 .. old-9, notes.txt, old-11 and this run's.
    QByteArray expected;
    for (int i = 3; i < 12; ++i) {
        if (i == 10) {
            // Its contents are replaced by a notice, but the size line keeps the real size: "text
            // of 10\n" is 11 bytes.
            expected += block(QStringLiteral("notes.txt"), "Wrong file name.\n", 11);
        } else {
            const QByteArray text = QStringLiteral("text of %1\n").arg(i).toUtf8();
            // The size counts only the contents; the extra newline separates the entries.
            expected += block(QStringLiteral("old-%1.log").arg(i), text + '\n', text.size());
        }
    }
    const QByteArray current = readAll(runFile());
    EXPECT_TRUE(current.endsWith(" written before the report\n")) << "saveLogs flushes the run's file first";
    // The run's file is the newest, so it closes the oldest-first report.
    expected += block(QFileInfo(runFile()).fileName(), current + '\n', current.size());
    EXPECT_EQ(readAll(target).toStdString(), expected.toStdString());
}

TEST_F(GlobalLoggerTest, ReportSizeLimitAndReplacedTarget)
{
    // Both files are sparse, one exactly at the limit and one a byte over it.
    makeFile(QStringLiteral("exact.log"), 0, QByteArray(), GlobalLogger::kMaxReportedFileSize);
    makeFile(QStringLiteral("big.log"), 1, QByteArray(), GlobalLogger::kMaxReportedFileSize + 1);
    GlobalLogger logger(m_folder);
    const QString target = m_tmp.filePath(QStringLiteral("report.txt"));
    // Relative to the log folder this path is the target itself, so a 64 KiB file already sits
    // where the report goes.
    makeFile(QStringLiteral("../../report.txt"), 2, QByteArray(64 * 1024, 'x'));
    ASSERT_TRUE(logger.saveLogs(target));

    const QByteArray report = readAll(target);
    const QByteArray exactBlock =
        block(QStringLiteral("exact.log"), QByteArray(GlobalLogger::kMaxReportedFileSize, '\0') + '\n',
              GlobalLogger::kMaxReportedFileSize);
    // The literal size must stay equal to kMaxReportedFileSize plus one, or this block no longer
    // matches.
    const QByteArray bigBlock = block(QStringLiteral("big.log"), "File's too big.\n", 10485761);
    ASSERT_TRUE(report.startsWith(exactBlock + bigBlock));
    const QByteArray current = readAll(runFile());
    // An equal size shows none of the 64 KiB from the earlier file is left past the report's end.
    EXPECT_EQ(report.size(), exactBlock.size() + bigBlock.size() +
                                 block(QFileInfo(runFile()).fileName(), current + '\n', current.size()).size())
        << "the earlier, longer target is replaced";
}

TEST_F(GlobalLoggerTest, NoReportWithoutAReadableLog)
{
    makeFile(QStringLiteral("notes.txt"), 0, "not a log");
    GlobalLogger logger(m_folder);
    // Only the stray file is left once this run's file is gone.
    ASSERT_TRUE(QFile::remove(runFile()));
    const QString target = m_tmp.filePath(QStringLiteral("report.txt"));
    // With no log left to report, saveLogs fails and must not leave a target file behind.
    EXPECT_FALSE(logger.saveLogs(target));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(GlobalLoggerTest, UnwritableTargetFails)
{
    GlobalLogger logger(m_folder);
    // The target's parent folders do not exist, so the write cannot succeed.
    EXPECT_FALSE(logger.saveLogs(m_tmp.filePath(QStringLiteral("missing/folder/report.txt"))));
}

TEST_F(GlobalLoggerTest, ConcurrentLinesAreNeverTorn)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    {
        GlobalLogger logger(m_folder);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread tags its lines with its number so that lines can be traced back to their
            // thread.
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kLines; ++i)
                    logger.message(QtInfoMsg, "thread %d line %d %s", t, i, "padding-padding-padding-padding");
            });
        }
        // All threads finish before the logger is destroyed at the end of the scope.
        for (auto& thread : threads)
            thread.join();
    }
    const QByteArray contents = readAll(runFile());
    const QByteArray summary = Utils::GetApplicationInfo().toUtf8();
    ASSERT_TRUE(contents.startsWith(summary));
    QList<QByteArray> lines = contents.mid(summary.size()).split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    const QRegularExpression pattern(
        QStringLiteral("^I:      \\d\\d:\\d\\d:\\d\\d thread (\\d) line (\\d+) padding-padding-padding-padding$"));
    // The next expected line number for each thread; threads may interleave, but each one's
    // numbers must rise by one.
    std::vector<int> next(kThreads, 0);
    for (const QByteArray& line : lines) {
        const auto match = pattern.match(QString::fromUtf8(line));
        ASSERT_TRUE(match.hasMatch()) << line.constData();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[t]++) << "lines of one thread stay in order";
    }
}

// A run that is killed (or crashes) runs no destructor and flushes nothing
// at its end: what it logged must already be in the file.
TEST_F(GlobalLoggerTest, AKilledRunKeepsEveryLineInOrder)
{
    constexpr int kLines = 60;
    const QtMsgType levels[] = {QtDebugMsg, QtWarningMsg, QtCriticalMsg};
    const char* prefixes[] = {"D:      ", "WARN:   ", "ERR:    "};
    int ready[2];
    // The child writes one byte here once it has logged, so the parent kills it only after every
    // message call has returned.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child has its own logger on the same folder and writes the only run file.
        GlobalLogger logger(m_folder);
        for (int i = 0; i < kLines; ++i)
            logger.message(levels[i % 3], "line %d of the run", i);
        const char logged = 1;
        // _exit leaves without running destructors or the rest of the test program in the child.
        if (::write(ready[1], &logged, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause(); // until the parent kills it
    }
    ::close(ready[1]);
    char logged = 0;
    ssize_t got = 0;
    // A read interrupted by a signal is retried; 1 means the child logged, and 0 means it closed
    // the pipe by ending first.
    while ((got = ::read(ready[0], &logged, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(got, 1) << "the child ended before it had logged";
    // Checks the child was killed by the signal and did not exit on its own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const QByteArray contents = readAll(runFile());
    const QByteArray summary = Utils::GetApplicationInfo().toUtf8();
    ASSERT_TRUE(contents.startsWith(summary)) << contents.size() << " bytes: " << contents.constData();
    const QList<QByteArray> lines = contents.mid(summary.size()).split('\n');
    // Sixty lines plus the empty part after the last newline.
    ASSERT_EQ(lines.size(), kLines + 1) << contents.constData();
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < kLines; ++i) {
        const QString pattern =
            QStringLiteral("^%1\\d\\d:\\d\\d:\\d\\d line %2 of the run$").arg(QLatin1String(prefixes[i % 3])).arg(i);
        EXPECT_TRUE(QRegularExpression(pattern).match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
    }
}

TEST(GlobalLoggerInstance, OneLogInTheApplicationDataFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Before the first Instance(): the log must never land in the real user folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The organisation and application names decide the data folder; the application name also
    // appears in the summary checked below.
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationName(QStringLiteral("QuarnelTest"));
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("Logs"));
    // Guards that the log folder resolved under the temporary home.
    ASSERT_TRUE(folder.startsWith(home.path()));

    GlobalLogger* fromWorker = nullptr;
    // The first Instance() call comes from another thread, and the main thread must get the same
    // object.
    std::thread([&] { fromWorker = &GlobalLogger::Instance(); }).join();
    EXPECT_EQ(&GlobalLogger::Instance(), fromWorker);
    GlobalLogger::Instance().message(QtDebugMsg, "hello");

    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // A fresh folder gets run number 1, and this is the only file in it.
    EXPECT_EQ(files.first(), kTodayPrefix() + QStringLiteral("1.log"));
    const QString report = home.filePath(QStringLiteral("report.txt"));
    ASSERT_TRUE(GlobalLogger::Instance().saveLogs(report));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.contains("QuarnelTest version: "));
    EXPECT_TRUE(contents.contains(" hello\n"));
}
