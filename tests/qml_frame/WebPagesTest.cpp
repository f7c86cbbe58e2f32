/*
 * Tests how the application builds and opens web pages. Each page path is joined to a host read
 * from QSettings. A UrlRecorder's opened list collects the URLs that were opened, so each test
 * compares that list. TearDown removes both host keys, so later tests start from the default
 * hosts.
 */
#include "App.h"
#include "UrlRecorder.h"
#include "WebPages.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

class WebPagesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Settings persist in one store across tests, so removing the keys here restores the
        // defaults even when a test stopped midway.
        QSettings settings;
        settings.remove(QLatin1String(WebPages::kSupportHostKey));
        settings.remove(QLatin1String(WebPages::kSiteHostKey));
    }

    App* app() const { return static_cast<App*>(QCoreApplication::instance()); }
};

TEST_F(WebPagesTest, PagesLieOnTheHostsOfTheSettings)
{
    UrlRecorder system;
    // Opened before any host is set, so the first recorded URL carries the default support host.
    EXPECT_TRUE(app()->openSupportPage(QStringLiteral("/hc/en-us/articles/12964537611533")));
    QSettings().setValue(QLatin1String(WebPages::kSupportHostKey), QStringLiteral("https://help.example.test/base/"));
    QSettings().setValue(QLatin1String(WebPages::kSiteHostKey), QStringLiteral("http://www.example.test"));
    EXPECT_TRUE(app()->openSupportPage(QStringLiteral("/hc/en-us/articles/360028212712")));
    EXPECT_TRUE(app()->openSitePage(QStringLiteral("/pages/zephyra-patch-notes")));
    // A path stays a path.
    EXPECT_TRUE(app()->openSitePage(QStringLiteral("/a?b#c")));
    // The host's own path '/base/' is kept and the page's leading '/' is not doubled. In the last
    // URL, '?' and '#' are percent-encoded as path characters.
    EXPECT_EQ(system.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://support.tessaly.invalid/hc/en-us/articles/12964537611533")),
                           QUrl(QStringLiteral("https://help.example.test/base/hc/en-us/articles/360028212712")),
                           QUrl(QStringLiteral("http://www.example.test/pages/zephyra-patch-notes")),
                           QUrl(QStringLiteral("http://www.example.test/a%3Fb%23c"))}));
}

TEST_F(WebPagesTest, OnlyHttpAndHttpsLinksAreOpened)
{
    UrlRecorder system;
    struct Case
    {
        const char* host;
        const char* path;
    };
    // The first four hosts fail for different reasons: a non-web scheme, a script scheme, an empty
    // host, and no scheme at all. The last two keep a valid host but give a path without a leading
    // '/', or no path.
    for (const Case& refused : {Case{"file:///etc", "/passwd"}, Case{"javascript:alert(1)", "/x"},
                                Case{"https://", "/x"}, Case{"help.example.test", "/x"},
                                Case{"https://help.example.test", "x"}, Case{"https://help.example.test", ""}}) {
        QSettings().setValue(QLatin1String(WebPages::kSupportHostKey), QLatin1String(refused.host));
        EXPECT_FALSE(app()->openSupportPage(QLatin1String(refused.path))) << refused.host << refused.path;
    }
    // openLink takes a whole URL. Empty, relative, non-web and host-less links are all turned
    // down.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/x", "", "/relative",
                             "https:///nohost"})
        EXPECT_FALSE(app()->openLink(QLatin1String(link))) << link;
    EXPECT_TRUE(app()->openLink(QStringLiteral("https://example.test/download")));
    // Only the one accepted link was recorded, so none of the refused calls reached the opener.
    EXPECT_EQ(system.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.test/download"))}));
}

} // namespace
