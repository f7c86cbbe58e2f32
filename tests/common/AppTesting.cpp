#include "AppTesting.h"

#include "NetworkUpdater.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSettings>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QUARNEL_WITH_LSAN 1
#endif

namespace Testing {

namespace {

int* g_argc = nullptr;
char** g_argv = nullptr;

// Where and when the pointer's button last went down.
QPoint g_lastPress;
QElapsedTimer g_sinceLastPress;

// Tools run against the test display; a stuck one fails the test, not the run.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return false;
    }
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << arguments.join(' ').toStdString() << " failed with "
                      << process.exitCode();
        return false;
    }
    return true;
}

} // namespace

void SetTestArguments(int& argc, char** argv)
{
    g_argc = &argc;
    g_argv = argv;
}

int& TestArgumentCount()
{
    return *g_argc;
}

char** TestArguments()
{
    return g_argv;
}

bool RunOnOwnDisplay(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        return true;
    // Listing the tests (ctest's discovery) needs no display.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    const QByteArray own = qgetenv("QUARNEL_XVFB_DISPLAY");
    if (!own.isEmpty() && own == qgetenv("DISPLAY"))
        return true;
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(QUARNEL_WITH_XVFB_SCRIPT));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(QUARNEL_WITH_XVFB_SCRIPT, arguments.data());
    perror("window tests: cannot start " QUARNEL_WITH_XVFB_SCRIPT);
    return false;
}

void SetUpdateHosts(const QString& host)
{
    QSettings settings;
    for (const char* key : {Platform::NetworkUpdater::kAppHostKey, Platform::NetworkUpdater::kLumoraHostKey,
                            Platform::NetworkUpdater::kZephyraHostKey})
        settings.setValue(QLatin1String(key), host);
}

QString SaveScreenshot(const QString& tag)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = test ? QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name()) : QStringLiteral("run");
    if (!tag.isEmpty())
        name += QLatin1Char('-') + tag;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QDir folder(QStringLiteral(QUARNEL_TEST_OUTPUT_DIR));
    if (!folder.mkpath(QStringLiteral("."))) {
        ADD_FAILURE() << "cannot make " << QUARNEL_TEST_OUTPUT_DIR;
        return QString();
    }
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    QFile::remove(path);
    if (!runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}))
        return QString();
    if (QFileInfo(path).size() <= 0) {
        ADD_FAILURE() << "no picture in " << path.toStdString();
        return QString();
    }
    return path;
}

bool RedrawWindows(int timeoutMs)
{
    std::vector<QQuickWindow*> shown;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible())
            shown.push_back(quick);
    }
    return WaitForSwappedFrames(shown, timeoutMs);
}

bool RunXdotool(const QStringList& arguments)
{
    const bool ran = runTool(QStringLiteral("xdotool"), arguments);
    if (arguments.contains(QStringLiteral("click")) || arguments.contains(QStringLiteral("mousedown"))) {
        g_lastPress = QCursor::pos();
        g_sinceLastPress.start();
    }
    return ran;
}

bool ClickAt(const QWindow& window, const QPoint& local, int button)
{
    const QPoint global = window.mapToGlobal(local);
    // A press near the last one within the double-click interval reaches the
    // window as a double click, which a button does not take as a click: on
    // a fast machine two clicks on one spot come that close.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QPoint offset = global - g_lastPress;
    if (g_sinceLastPress.isValid() && std::abs(offset.x()) <= hints->mouseDoubleClickDistance()
        && std::abs(offset.y()) <= hints->mouseDoubleClickDistance()) {
        // A margin for the X server's clock, by which the window times presses.
        const qint64 wait = hints->mouseDoubleClickInterval() + 50 - g_sinceLastPress.elapsed();
        if (wait > 0)
            QTest::qWait(int(wait));
    }
    // A synchronous move waits for the pointer to arrive, which never happens
    // when it is already there: a step aside first makes the move a real one.
    return RunXdotool({QStringLiteral("mousemove"), QString::number(global.x() + 1), QString::number(global.y()),
                       QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                       QString::number(global.y()), QStringLiteral("click"), QString::number(button)});
}

bool PressKeys(const QStringList& keys)
{
    return RunXdotool(QStringList{QStringLiteral("key")} + keys);
}

Qt3DLeaksIgnored::Qt3DLeaksIgnored()
{
#if QUARNEL_WITH_LSAN
    __lsan_disable();
#endif
}

Qt3DLeaksIgnored::~Qt3DLeaksIgnored()
{
#if QUARNEL_WITH_LSAN
    __lsan_enable();
#endif
}

bool WaitForSwappedFrames(const std::vector<QQuickWindow*>& windows, int timeoutMs)
{
    // Frames swap on the render thread: the flags are set there directly and
    // outlive this call, so a late swap neither posts an event to a receiver
    // that is gone nor writes to a dead stack frame.
    auto swapped = std::make_shared<std::vector<std::atomic<bool>>>(windows.size());
    std::vector<QMetaObject::Connection> connections;
    for (size_t i = 0; i < windows.size(); ++i) {
        connections.push_back(QObject::connect(windows[i], &QQuickWindow::frameSwapped, windows[i],
                                               [swapped, i] { (*swapped)[i] = true; }, Qt::DirectConnection));
        windows[i]->update();
    }
    const bool all = QTest::qWaitFor(
        [&] { return std::all_of(swapped->begin(), swapped->end(), [](const std::atomic<bool>& s) { return s.load(); }); },
        timeoutMs);
    for (const QMetaObject::Connection& c : connections)
        QObject::disconnect(c);
    return all;
}

} // namespace Testing
