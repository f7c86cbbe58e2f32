/*
 * Start-up helpers: one scans the arguments for a flag, one turns SIGTERM and SIGINT into a quit
 * of the event loop, and one maps again top-level windows that Qt counts as visible but that are
 * not exposed. The handler writes a byte into one end of a socket pair, and a QSocketNotifier on
 * the other end drains it on the main thread and calls quit.
 */
#include "StartUp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace StartUp {

namespace {

// Written by the signal handler, read on the main thread.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // The write may change errno, and a handler can run between any two calls of the interrupted
    // code, so errno is put back before returning.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request to quit.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool HighDpiRequested(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && QString::fromUtf8(argv[i]) == QLatin1String("--high-dpi"))
            return true;
    }
    return false;
}

void QuitOnTerminationSignals(QCoreApplication& app)
{
    // A second call returns here, so there is still only one notifier and one handler.
    if (g_signalPipe[0] >= 0)
        return;
    // With non-blocking ends, a full buffer makes the handler's write fail instead of blocking,
    // and the drain loop stops once the buffer is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return; // the signals keep their default action
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void MapWithdrawnWindows()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->isExposed()) {
            window->hide();
            window->show();
        }
    }
}

} // namespace StartUp
