/*
 * Writes the application's log. At construction it prunes the log folder to the newest files and
 * opens a new per-run file headed by the application info. message formats a printf-style line,
 * then writes and flushes it under a spin lock built on an atomic flag, so lines from different
 * threads do not interleave. saveLogs flushes the stream and bundles the newest .log files, oldest
 * first, into one report. If the run file cannot be opened, the stream stays null and every
 * message is dropped.
 */
#include "GlobalLogger.h"

#include "Utils.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextStream>
#include <QTime>

#include <cstdarg>
#include <thread>

namespace {

// Each prefix is padded to eight characters so the time stamps line up in a column.
QLatin1String prefixOf(QtMsgType level)
{
    switch (level) {
    case QtDebugMsg:
        return QLatin1String("D:      ");
    case QtWarningMsg:
        return QLatin1String("WARN:   ");
    case QtCriticalMsg:
        return QLatin1String("ERR:    ");
    case QtFatalMsg:
        return QLatin1String("FATAL:  ");
    case QtInfoMsg:
        return QLatin1String("I:      ");
    }
    return QLatin1String("        ");
}

void removeAllButNewest(const QDir& dir, int keep)
{
    // The list is sorted newest first, so entries from index keep onward are the oldest: with 40
    // files and keep 32, the 8 oldest are removed. The run file is created after this, so the
    // folder then holds up to keep + 1 files.
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time);
    for (int i = keep; i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
}

QString nextRunFileName(const QDir& dir)
{
    // Lists every kind of entry, hidden ones included, so a name already used by a folder is
    // skipped too. If runs 1 and 2 of the current date are taken, run 3 is returned.
    const QStringList taken =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    const QSet<QString> names(taken.begin(), taken.end());
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
    for (int run = 1;; ++run) {
        const QString name = QStringLiteral("%1-%2.log").arg(date).arg(run);
        if (!names.contains(name))
            return name;
    }
}

} // namespace

GlobalLogger& GlobalLogger::Instance()
{
    static GlobalLogger instance(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("Logs")));
    return instance;
}

GlobalLogger::GlobalLogger(const QString& folder)
    : m_folder(folder)
{
    QDir().mkpath(m_folder);
    const QDir dir(m_folder);
    removeAllButNewest(dir, kKeptFiles);
    initFile(dir.filePath(nextRunFileName(dir)));
}

GlobalLogger::~GlobalLogger()
{
    // The stream is reset first so it flushes into a file that is still open.
    m_stream.reset();
    m_file.reset();
}

void GlobalLogger::initFile(const QString& path)
{
    m_stream.reset();
    m_file = std::make_unique<QFile>(path);
    // A new file only: never write through something already at that name.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return; // lines are dropped; the log cannot report its own failure
    m_stream = std::make_unique<QTextStream>(m_file.get());
    m_stream->setCodec(QTextCodec::codecForName("UTF-8"));
    *m_stream << Utils::GetApplicationInfo();
    m_stream->flush();
}

void GlobalLogger::lock() const
{
    // Spins until the holder clears the flag, yielding on each failed try; the acquire here pairs
    // with the release in unlock.
    while (m_busy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

void GlobalLogger::unlock() const
{
    m_busy.store(false, std::memory_order_release);
}

void GlobalLogger::message(QtMsgType level, const char* format, ...) const
{
    if (!m_stream)
        return;
    va_list args;
    va_start(args, format);
    // Formatting happens before locking, so only the write and flush are serialized.
    const QString text = QString::vasprintf(format, args);
    va_end(args);

    lock();
    *m_stream << prefixOf(level) << QTime::currentTime().toString() << ' ' << text << '\n';
    // Into the file at once: a run that crashes or is killed keeps every line.
    m_stream->flush();
    unlock();
}

bool GlobalLogger::saveLogs(const QString& target)
{
    if (m_stream) {
        lock();
        m_stream->flush();
        unlock();
    }

    // Sorted oldest first; when more than kReportedFiles exist, the leading, older entries are
    // erased, so with 15 files the 5 oldest are left out.
    QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    if (files.size() > kReportedFiles)
        files.erase(files.begin(), files.end() - kReportedFiles);

    QByteArray report;
    int copied = 0;
    // Each file adds its name and size to the report, then either its contents or the reason they
    // were skipped.
    for (const QFileInfo& info : files) {
        report += info.fileName().toUtf8() + '\n';
        report += QByteArray::number(info.size()) + " bytes\n";
        if (!info.fileName().endsWith(QLatin1String(".log"))) {
            report += "Wrong file name.\n";
            continue;
        }
        if (info.size() > kMaxReportedFileSize) {
            report += "File's too big.\n";
            continue;
        }
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            report += "Cannot open the file.\n";
            continue;
        }
        // Bounded even if the file grew since it was listed.
        report += file.read(kMaxReportedFileSize) + '\n';
        ++copied;
    }
    // A report that holds no file contents is not written.
    if (copied == 0)
        return false;

    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return out.write(report) == report.size();
}
