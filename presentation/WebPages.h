#pragma once

#include <QString>
#include <QUrl>

// The maker's web pages that the window opens with the system's URL
// handler. The hosts are settings, like the update hosts; only http and
// https links are ever handed to the system.
namespace WebPages {

extern const char* const kSupportHostKey;
extern const char* const kSiteHostKey;

enum class Site
{
    Support,
    Maker,
};

// The host of that site followed by `path`; invalid when the host is not an
// http or https address or the path does not start with "/".
QUrl PageUrl(Site site, const QString& path);

bool IsOpenable(const QUrl& url);

// Hands an openable link to the system; anything else is refused and logged.
bool Open(const QUrl& url);

} // namespace WebPages
