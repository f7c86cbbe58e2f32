#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

class QFile;
class QTextStream;

// The application's log: one file per run in the "Logs" folder of the per-user
// application data folder, one prefixed, time-stamped line per message.
class GlobalLogger
{
public:
    // The process-wide log, made on first use.
    static GlobalLogger& Instance();

    // A log in the given folder: clears out all but the newest files there and
    // opens this run's file. Instance() uses the application's "Logs" folder.
    explicit GlobalLogger(const QString& folder);
    ~GlobalLogger();

    GlobalLogger(const GlobalLogger&) = delete;
    GlobalLogger& operator=(const GlobalLogger&) = delete;

    // printf-style; safe from any thread; never fails towards the caller. The
    // line is in the file when the call returns.
    void message(QtMsgType level, const char* format, ...) const Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);

    // Writes the ten newest files of the folder, oldest first, into one report.
    bool saveLogs(const QString& target);

    static constexpr int kKeptFiles = 32;
    static constexpr int kReportedFiles = 10;
    static constexpr qint64 kMaxReportedFileSize = 10 * 1024 * 1024;

private:
    void initFile(const QString& path);
    void lock() const;
    void unlock() const;

    QString m_folder;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_stream; // declared after the file: flushed before it closes
    mutable std::atomic<bool> m_busy{false};
};
