// The web pages the QML opens through the application object.
#include "App.h"
#include "WebPages.h"

bool App::openSupportPage(const QString& path)
{
    return WebPages::Open(WebPages::PageUrl(WebPages::Site::Support, path));
}

bool App::openSitePage(const QString& path)
{
    return WebPages::Open(WebPages::PageUrl(WebPages::Site::Maker, path));
}

bool App::openLink(const QString& link)
{
    return WebPages::Open(QUrl(link, QUrl::StrictMode));
}
