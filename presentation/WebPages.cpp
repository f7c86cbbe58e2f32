/*
 * Builds links to the support and maker sites from hosts stored in QSettings. They are opened
 * through QDesktopServices only after IsOpenable accepts them, and a refusal or a handler failure
 * is logged and returns false.
 */
#include "WebPages.h"

#include "GlobalLogger.h"

#include <QDesktopServices>
#include <QSettings>

namespace WebPages {

// The header declares these keys; PageUrl reads them afresh on each call, so a changed setting
// applies to the next link built.
const char* const kSupportHostKey = "web/supportHost";
const char* const kSiteHostKey = "web/siteHost";

namespace {

// Reserved names: a build without real hosts configured opens nothing real.
const char* const kDefaultSupportHost = "https://support.tessaly.invalid";
const char* const kDefaultSiteHost = "https://www.tessaly.invalid";

} // namespace

QUrl PageUrl(Site site, const QString& path)
{
    const bool support = site == Site::Support;
    const QString host = QSettings()
                             .value(QLatin1String(support ? kSupportHostKey : kSiteHostKey),
                                    QLatin1String(support ? kDefaultSupportHost : kDefaultSiteHost))
                             .toString();
    QUrl url(host, QUrl::StrictMode);
    if (!IsOpenable(url) || !path.startsWith(QLatin1Char('/')))
        return QUrl();
    // The path stays a path: "?" and "#" in it are encoded, not a query.
    QString base = url.path();
    // Trailing slashes are dropped, so a host path "/help/" joined with the path "/faq" gives
    // "/help/faq" rather than "/help//faq".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path, QUrl::DecodedMode);
    return url;
}

bool IsOpenable(const QUrl& url)
{
    // The URL must be valid, absolute and have a host. The scheme is compared in lower case, so
    // "HTTPS" passes as well.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool Open(const QUrl& url)
{
    if (!IsOpenable(url)) {
        GlobalLogger::Instance().message(QtWarningMsg, "Refused to open link %s",
                                         url.toDisplayString().toUtf8().constData());
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        GlobalLogger::Instance().message(QtWarningMsg, "No handler opened %s",
                                         url.toDisplayString().toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace WebPages
