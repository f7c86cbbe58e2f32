#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/types.h>

namespace DbusSim {

// A dbus-daemon of the test's own: no service activation, every name and
// call allowed, gone when the object goes or the test process dies.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // The address to connect to; empty when the daemon did not start.
    QString address() const { return m_address; }
    QString error() const { return m_error; }

    // The process-wide bus that QDBusConnection::sessionBus() reaches. Started
    // on the first call, which must come before the process first uses the
    // session bus; it stops when the process exits.
    static PrivateBus& Session();

private:
    pid_t m_pid = -1;
    QString m_dir;
    QString m_address;
    QString m_error;
};

// Serves one object under a well-known name on a bus, from a thread of its
// own, so that the code under test may call it with blocking calls from the
// main thread.
class ServiceHost
{
public:
    // Takes the object; registered() tells whether the name was taken.
    ServiceHost(const QString& busAddress, const QString& service, const QString& path, QObject* object);
    ~ServiceHost();

    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    bool registered() const { return m_registered; }

private:
    QString m_connectionName;
    QString m_service;
    QString m_path;
    std::unique_ptr<QObject> m_object;
    QThread m_thread;
    bool m_registered = false;
};

// The stand-ins keep what they are told in plain strings under a standard
// mutex, and hand out fresh copies: nothing implicitly shared crosses between
// their thread and the test's.

// org.freedesktop.FileManager1: records the items it is asked to show.
class FileManagerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Call
    {
        QString method;
        QStringList uris;
        QString startupId;
    };

    QVector<Call> calls() const;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);
    void ShowFolders(const QStringList& uris, const QString& startupId);

private:
    struct Stored
    {
        std::string method;
        std::vector<std::string> uris;
        std::string startupId;
    };

    void record(const char* method, const QStringList& uris, const QString& startupId);

    mutable std::mutex m_mutex;
    std::vector<Stored> m_calls;
};

// Hosts a FileManagerStandIn as "org.freedesktop.FileManager1" on a bus.
class FileManagerService
{
public:
    explicit FileManagerService(const QString& busAddress);
    bool registered() const { return m_host.registered(); }
    QVector<FileManagerStandIn::Call> calls() const { return m_standIn->calls(); }

private:
    FileManagerStandIn* m_standIn;
    ServiceHost m_host;
};

// org.freedesktop.login1.Manager: hands out inhibitor locks as pipe ends; a
// lock is released once every copy of its end is closed.
class LogindStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Inhibitor
    {
        QString what;
        QString who;
        QString why;
        QString mode;
        bool released = false;
    };

    ~LogindStandIn() override;

    // Both look at the locks' pipes first (from any thread).
    QVector<Inhibitor> inhibitors() const;
    int held() const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    struct Stored
    {
        std::string what;
        std::string who;
        std::string why;
        std::string mode;
        int readEnd; // -1 once released
    };

    void updateLocked() const;

    mutable std::mutex m_mutex;
    mutable std::vector<Stored> m_inhibitors;
};

// Hosts a LogindStandIn as "org.freedesktop.login1" on a bus.
class LogindService
{
public:
    explicit LogindService(const QString& busAddress);
    bool registered() const { return m_host.registered(); }
    QVector<LogindStandIn::Inhibitor> inhibitors() const { return m_standIn->inhibitors(); }
    int held() const { return m_standIn->held(); }

private:
    LogindStandIn* m_standIn;
    ServiceHost m_host;
};

} // namespace DbusSim
