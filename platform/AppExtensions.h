#pragma once

#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QTimer>

namespace Platform {

// The window-open mailbox between instances, and the desktop services that the
// application object needs. The mailbox is one 32-bit word in shared memory:
// 0 nothing asked, 1 a later instance asks the running one to show its window.
class AppExtensions : public QObject
{
    Q_OBJECT

public:
    static const char* const kMailboxKey;
    static constexpr int kPollIntervalMs = 100;

    AppExtensions();
    // The same over a mailbox of another name (tests).
    explicit AppExtensions(const QString& key);
    ~AppExtensions() override;

    virtual bool areAnimationsEnabled() const = 0;
    // Counted: the system activity lasts from the first begin to the matching
    // last end.
    virtual void beginActivity() = 0;
    virtual void endActivity() = 0;

    // Starts or stops polling the mailbox (main thread).
    void listen(bool on);
    // Asks the running instance to show its window.
    void showRunningApp();
    // The mailbox's data, null when it is not attached.
    void* accessMemoryData();

public slots:
    void readMemory();

signals:
    void sigOpenWindow();

private:
    QSharedMemory m_memory;
    QTimer m_timer;
};

} // namespace Platform
