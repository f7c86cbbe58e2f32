// The program itself, as a user starts it: on this run's X display, over the
// simulated HID and USB buses preloaded in place of the real ones, with a
// home, settings and single-instance keys of its own. The test learns that a
// headset became current from the window, which shows only a black empty
// page until then, and from the update checks, which reach a local listener.
#include "AppTesting.h"
#include "NetworkUpdater.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

constexpr int kWaitMs = 60000; // a failure bound only

// Runs a tool against the display; its standard output, or nothing when it
// did not run or failed.
QByteArray ToolOutput(const QString& program, const QStringList& arguments, int timeoutMs = kWaitMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QString Tool(const QString& program, const QStringList& arguments)
{
    return QString::fromLocal8Bit(ToolOutput(program, arguments));
}

// Whether the window shows a page: until a headset model is current it
// shows only the black empty page.
bool ShowsAPage(const QString& window)
{
    // A capture that stalls on a busy display is dropped and tried again,
    // so one stall does not use up the caller's whole wait.
    QImage image;
    if (!image.loadFromData(ToolOutput(QStringLiteral("import"),
                                       {QStringLiteral("-window"), window, QStringLiteral("png:-")}, kWaitMs / 6)))
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return true;
        }
    }
    return false;
}

// One user's setting for the program: where its files go and what it finds.
class ProgramHome
{
public:
    ProgramHome()
    {
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(m_zephyraHost.listen(QHostAddress::LocalHost));
        QObject::connect(&m_zephyraHost, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_zephyraHost.nextPendingConnection()) {
                ++m_zephyraRequests;
                socket->close();
                socket->deleteLater();
            }
        });
        for (const char* folder : {"tmp", "config", "data", "cache", "imports"})
            QDir(m_dir.path()).mkpath(QLatin1String(folder));
        QSettings settings(path("config/Tessaly/Quarnel.conf"), QSettings::IniFormat);
        const QString closed = QStringLiteral("https://127.0.0.1:1");
        settings.setValue(QLatin1String(Platform::NetworkUpdater::kAppHostKey), closed);
        settings.setValue(QLatin1String(Platform::NetworkUpdater::kLumoraHostKey), closed);
        settings.setValue(QLatin1String(Platform::NetworkUpdater::kZephyraHostKey),
                          QStringLiteral("https://127.0.0.1:%1").arg(m_zephyraHost.serverPort()));
    }

    QString path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

    // The program's environment; `hidDevices` as the simulated HID bus's list.
    QProcessEnvironment environment(const QString& hidDevices = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        // The single-instance segments are named after files in this folder.
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUARNEL_KEEP_LIBRARIES_PRELOAD
                                                                ":" QUARNEL_HIDSIM_PRELOAD ":" QUARNEL_USBSIM_PRELOAD));
        env.remove(QStringLiteral("QUARNEL_USBSIM"));
        if (hidDevices.isEmpty())
            env.remove(QStringLiteral("QUARNEL_HIDSIM"));
        else
            env.insert(QStringLiteral("QUARNEL_HIDSIM"), hidDevices);
        // The preloaded buses load before the sanitizer's runtime.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        return env;
    }

    int zephyraRequests() const { return m_zephyraRequests; }

    QStringList logFiles() const
    {
        const QDir logs(path(QStringLiteral("data/Tessaly/Quarnel/Logs")));
        return logs.entryList({QStringLiteral("*.log")}, QDir::Files);
    }

    QString log() const
    {
        QString text;
        for (const QString& name : logFiles()) {
            QFile file(path(QStringLiteral("data/Tessaly/Quarnel/Logs/") + name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private:
    QTemporaryDir m_dir;
    QTcpServer m_zephyraHost;
    int m_zephyraRequests = 0;
};

class Program
{
public:
    Program(const QProcessEnvironment& environment, const QStringList& arguments = {})
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(QUARNEL_PROGRAM), arguments);
        EXPECT_TRUE(m_process.waitForStarted(kWaitMs));
    }

    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    qint64 pid() const { return m_process.processId(); }

    // The exit code, or -1000 when it did not end by itself in time.
    int waitForExit()
    {
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, kWaitMs))
            return -1000;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1001;
    }

    // What a session does at its end.
    int terminate()
    {
        ::kill(static_cast<pid_t>(pid()), SIGTERM);
        return waitForExit();
    }

    // What a crash does, or the out-of-memory killer: no clean-up at all.
    int kill()
    {
        ::kill(static_cast<pid_t>(pid()), SIGKILL);
        return waitForExit();
    }

    std::string output() { return m_process.readAll().toStdString(); }

    // Its shown (mapped) top-level windows.
    QStringList visibleWindows() const
    {
        return Tool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(pid())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool waitForVisibleWindow()
    {
        return QTest::qWaitFor([this] { return !visibleWindows().isEmpty(); }, kWaitMs);
    }

private:
    QProcess m_process;
};

TEST(ProgramTest, WithoutAHeadsetItSimulatesAZephyraAndASecondStartShowsItsWindow)
{
    ProgramHome home;
    Program first(home.environment());
    ASSERT_TRUE(first.waitForVisibleWindow()) << first.output();
    const QStringList windows = first.visibleWindows();
    ASSERT_EQ(windows.size(), 1);
    // The simulated Zephyra's page, which comes only after the fallback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsAPage(windows.front()); }, kWaitMs)) << first.output();
    Testing::SaveScreenshot(QStringLiteral("first"));

    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), windows.front()}));
    ASSERT_TRUE(first.visibleWindows().isEmpty());
    const QStringList logsBefore = home.logFiles();
    {
        Program second(home.environment());
        EXPECT_EQ(second.waitForExit(), 0) << second.output();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.visibleWindows() == windows; }, kWaitMs));
    Testing::SaveScreenshot(QStringLiteral("shown-again"));
    // The second start opened no log: it made no application object.
    EXPECT_EQ(home.logFiles(), logsBefore);

    EXPECT_EQ(first.terminate(), 0) << first.output();
    const QString log = home.log();
    EXPECT_TRUE(log.contains(QLatin1String("Quarnel 3.1.126 started"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Device not found, using simulation."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("onDeviceArrival"))) << log.toStdString();
}

TEST(ProgramTest, AHeadsetOnTheBusIsShownWithoutTheSimulation)
{
    ProgramHome home;
    Program program(home.environment(QStringLiteral("zephyra-headset")));
    ASSERT_TRUE(program.waitForVisibleWindow()) << program.output();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsAPage(program.visibleWindows().value(0)); }, kWaitMs))
        << program.output();
    // The arrived headset's firmware feed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.zephyraRequests() > 0; }, kWaitMs)) << program.output();

    EXPECT_EQ(program.terminate(), 0) << program.output();
    const QString log = home.log();
    EXPECT_TRUE(log.contains(QLatin1String("onDeviceArrival"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Device not found, using simulation."))) << log.toStdString();
}

TEST(ProgramTest, AKilledRunLeavesEveryLineItLogged)
{
    ProgramHome home;
    Program program(home.environment());
    ASSERT_TRUE(program.waitForVisibleWindow()) << program.output();
    // The simulated Zephyra's page: the fallback has been logged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsAPage(program.visibleWindows().value(0)); }, kWaitMs))
        << program.output();

    EXPECT_EQ(program.kill(), -1001) << program.output();
    const QString log = home.log();
    EXPECT_TRUE(log.contains(QLatin1String("Quarnel 3.1.126 started"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Device not found, using simulation."))) << log.toStdString();
}

TEST(ProgramTest, AMainWindowThatCannotBeLoadedEndsTheProgramWithMinusOne)
{
    ProgramHome home;
    // A broken Qt Quick ahead of the installed one: no document that uses it loads.
    const QString module = home.path(QStringLiteral("imports/QtQuick.2"));
    ASSERT_TRUE(QDir().mkpath(module));
    QFile qmldir(module + QStringLiteral("/qmldir"));
    ASSERT_TRUE(qmldir.open(QIODevice::WriteOnly));
    qmldir.write("module QtQuick\nplugin quarnel_no_such_plugin\n");
    qmldir.close();
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("QML2_IMPORT_PATH"), home.path(QStringLiteral("imports")));

    Program program(environment);
    EXPECT_EQ(program.waitForExit(), 255) << program.output();
    EXPECT_TRUE(program.visibleWindows().isEmpty());
    const QString log = home.log();
    EXPECT_TRUE(log.contains(QLatin1String("started"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("The main window could not be loaded"))) << log.toStdString();
}

} // namespace
