/*
 * Reveals a file in the desktop file manager. It asks the session bus's FileManager1 service to
 * show the item. When there is no session bus, or the call returns an error, it opens the
 * containing folder with xdg-open instead. The D-Bus call is made asynchronously, and its watcher
 * deletes itself once the reply has been handled.
 */
#include "FilesHelper.h"

#include "GlobalLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace Platform {

namespace {

// Passes the folder as a file URL to a detached xdg-open. A failure to launch is only logged, so
// callers never learn of it.
void OpenFolder(const QString& folder)
{
    // The folder travels as one argument: no shell ever sees the path.
    const QString url = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{url}))
        GlobalLogger::Instance().message(QtWarningMsg, "Cannot open the folder %s", qPrintable(folder));
}

} // namespace

void FilesHelper::ShowFileInFolder(const QString& path)
{
    const QFileInfo file(path);
    const QString absolute = file.absoluteFilePath();
    // absolutePath is the containing directory, so /home/u/a.txt gives /home/u. A relative path is
    // first resolved against the current working directory.
    const QString folder = file.absolutePath();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string sends no startup id.
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is being started must not hold the
    // window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The folder is captured by value because ShowFileInFolder has already returned when the reply
    // arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<> reply = *finished;
        if (reply.isError()) {
            GlobalLogger::Instance().message(QtDebugMsg, "No file manager to reveal the file: %s",
                                             qPrintable(reply.error().message()));
            OpenFolder(folder);
        }
        // deleteLater rather than delete, because the watcher is still emitting finished while
        // this runs.
        finished->deleteLater();
    });
}

} // namespace Platform
