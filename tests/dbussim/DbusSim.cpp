#include "DbusSim.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DbusSim {

namespace {

// Listens in the given folder, activates nothing, lets everything through.
QByteArray BusConfig(const QString& dir)
{
    // The folder is spliced in as raw text. The daemon picks the socket name inside it, so the
    // full address is known only once the daemon prints it.
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=")
           + dir.toUtf8()
           + QByteArrayLiteral("</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n");
}

} // namespace

PrivateBus::PrivateBus()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the buffer must be writable; afterwards it
    // holds the created folder's path.
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/dbussim-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_dir = QString::fromLocal8Bit(pattern);
    const QString configPath = m_dir + QStringLiteral("/bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(BusConfig(m_dir)) < 0) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return;
    }
    config.close();

    int fds[2];
    // Both ends are close-on-exec, so no other child inherits them. In the daemon, dup2 makes fd 3
    // as a copy without that flag, so only fd 3 survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe");
        return;
    }
    // Everything the child needs is made before the fork.
    const QByteArray configArg = "--config-file=" + configPath.toLocal8Bit();
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The daemon dies with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent pid was taken before fork. If the parent died before prctl ran, the death
        // signal would never fire, so the child leaves. 126 marks a setup failure; 127 below marks
        // that exec returned.
        if (getppid() != parent)
            _exit(126);
        if (dup2(fds[1], 3) < 0)
            _exit(126);
        // --nofork keeps the daemon as this very child, so m_pid is the process the destructor
        // signals and reaps. --print-address=3 sends the address into the pipe.
        execlp("dbus-daemon", "dbus-daemon", "--nofork", configArg.constData(), "--print-address=3",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, the read below sees end of file once the daemon exits or
    // fails to start, instead of blocking forever.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        m_error = QStringLiteral("cannot fork");
        return;
    }
    // The daemon prints its address once it listens.
    QByteArray line;
    char c;
    // Reads byte by byte up to the first newline, retrying on EINTR. It blocks until the daemon
    // prints or the pipe closes.
    for (;;) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line.append(c);
    }
    close(fds[0]);
    m_address = QString::fromLocal8Bit(line.trimmed());
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon did not start (is the dbus package installed?)");
}

PrivateBus::~PrivateBus()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waiting reaps the daemon so it does not linger as a zombie. The loop repeats only when a
        // signal interrupts waitpid.
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

PrivateBus& PrivateBus::Session()
{
    static PrivateBus bus;
    // Function-local statics start the bus once and export its address once, even across threads.
    // If the daemon failed, the environment stays as it was.
    static const bool exported = [] {
        if (bus.isRunning())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        return true;
    }();
    (void)exported;
    return bus;
}

ServiceHost::ServiceHost(const QString& busAddress, const QString& service, const QString& path, QObject* object)
    : m_service(service), m_path(path), m_object(object)
{
    static std::atomic<int> counter{0};
    // Connection names are process-wide, and an existing name returns that connection, so hosts
    // get dbussim-host-0, dbussim-host-1, and so on.
    m_connectionName = QStringLiteral("dbussim-host-%1").arg(counter++);
    m_thread.start();
    // The object lives in the running thread before registration, so incoming calls are served
    // there while the test's thread blocks on the reply.
    object->moveToThread(&m_thread);
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = bus.isConnected() && bus.registerObject(path, object, QDBusConnection::ExportAllSlots)
                   && bus.registerService(service);
}

ServiceHost::~ServiceHost()
{
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(m_service);
        bus.unregisterObject(m_path);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    // The thread is stopped and joined before the object is deleted, so no call runs in it while
    // it is destroyed.
    m_thread.quit();
    m_thread.wait();
    m_object.reset();
}

namespace {

// Plain and Fresh copy through UTF-8 into and out of std::string, so stored data shares no buffer
// with any QString.
std::string Plain(const QString& text)
{
    return text.toStdString();
}

QString Fresh(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QVector<FileManagerStandIn::Call> FileManagerStandIn::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<Call> out;
    for (const Stored& stored : m_calls) {
        QStringList uris;
        for (const std::string& uri : stored.uris)
            uris.append(Fresh(uri));
        out.append(Call{Fresh(stored.method), uris, Fresh(stored.startupId)});
    }
    return out;
}

void FileManagerStandIn::ShowItems(const QStringList& uris, const QString& startupId)
{
    record("ShowItems", uris, startupId);
}

void FileManagerStandIn::ShowFolders(const QStringList& uris, const QString& startupId)
{
    record("ShowFolders", uris, startupId);
}

void FileManagerStandIn::record(const char* method, const QStringList& uris, const QString& startupId)
{
    Stored stored{method, {}, Plain(startupId)};
    for (const QString& uri : uris)
        stored.uris.push_back(Plain(uri));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(stored));
}

// m_standIn is declared before m_host, so it exists when the host is built. The host's unique_ptr
// then owns and deletes it.
FileManagerService::FileManagerService(const QString& busAddress)
    : m_standIn(new FileManagerStandIn),
      m_host(busAddress, QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
             m_standIn)
{
}

LogindStandIn::~LogindStandIn()
{
    for (const Stored& stored : m_inhibitors) {
        if (stored.readEnd >= 0)
            close(stored.readEnd);
    }
}

QDBusUnixFileDescriptor LogindStandIn::Inhibit(const QString& what, const QString& who, const QString& why,
                                               const QString& mode)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return QDBusUnixFileDescriptor();
    // The reply carries a copy of the write end; ours closes here, so the
    // lock ends when the caller's copies are closed.
    QDBusUnixFileDescriptor lockEnd(fds[1]);
    close(fds[1]);
    Stored stored{Plain(what), Plain(who), Plain(why), Plain(mode), fds[0]};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inhibitors.push_back(std::move(stored));
    return lockEnd;
}

void LogindStandIn::updateLocked() const
{
    // Caller must hold m_mutex. A zero timeout never blocks. The read end reports POLLHUP or
    // POLLIN once no write end remains open, and closing it marks the lock released for good.
    for (Stored& stored : m_inhibitors) {
        if (stored.readEnd < 0)
            continue;
        pollfd p{stored.readEnd, POLLIN, 0};
        // Nobody writes into a lock: readable means every write end is closed.
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP))) {
            close(stored.readEnd);
            stored.readEnd = -1;
        }
    }
}

QVector<LogindStandIn::Inhibitor> LogindStandIn::inhibitors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    updateLocked();
    QVector<Inhibitor> out;
    for (const Stored& stored : m_inhibitors)
        out.append(Inhibitor{Fresh(stored.what), Fresh(stored.who), Fresh(stored.why), Fresh(stored.mode),
                             stored.readEnd < 0});
    return out;
}

int LogindStandIn::held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    updateLocked();
    int count = 0;
    for (const Stored& stored : m_inhibitors)
        count += stored.readEnd < 0 ? 0 : 1;
    return count;
}

LogindService::LogindService(const QString& busAddress)
    : m_standIn(new LogindStandIn),
      m_host(busAddress, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
             m_standIn)
{
}

} // namespace DbusSim
