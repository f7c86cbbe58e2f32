// A named pipe that nobody writes. While the watch lives, a thread looks for
// a reader waiting in open() on it and lets that reader go (it opens the
// writing end and closes it at once, so the reader sees an end of file): code
// that wrongly opens the pipe fails its test instead of hanging it.
#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PipeWatch
{
public:
    explicit PipeWatch(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = mkfifo(m_path.constData(), 0600) == 0;
        if (m_made)
            m_thread = std::thread([this] { watch(); });
    }
    ~PipeWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;

    bool made() const { return m_made; }
    // Someone opened the pipe for reading.
    bool readerWaited() const { return m_readerWaited; }

private:
    void watch()
    {
        while (!m_stop) {
            // Without a reader this open fails at once.
            const int fd = open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_readerWaited = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readerWaited{false};
    std::thread m_thread;
};
