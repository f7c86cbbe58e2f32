/*
 * Drives the network updater against a local HTTPS server that serves a small XML feed, and checks
 * what the update mediator built over the updater exposes. The fixture points the updater's host
 * setting at the server. It then hooks the updater's own network manager so that each reply's
 * destruction is counted. check() serves one response, starts a check and waits for that count to
 * rise. Every updateChanged emission is stored as a snapshot of hasUpdate, version and link, so
 * tests assert on the sequence of emissions as well as on the final state.
 */
#include "NetworkUpdater.h"
#include "ui_mediators/UIAppUpdateMediator.h"

#include "HttpsServer.h"
#include "TestCa.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using Platform::NetworkUpdater;
using UIMediators::UIAppUpdateMediator;

namespace {

// Upper bound for one check; qWaitFor returns as soon as the reply count rises, so this only
// matters when a check hangs.
constexpr int kWaitMs = 30000;
const char* const kFeedPath = "/quarnel.xml";

QByteArray Feed(const QByteArray& version, const QByteArray& link)
{
    return "<data mac_version=\"" + version + "\" mac_link=\"" + link + "\"/>";
}

// The network updater fetching the application feed from a local server, and
// the mediator over it; every emit of updateChanged is recorded with what a
// binding would read at that moment.
class AppUpdateMediatorTest : public ::testing::Test
{
protected:
    struct Seen
    {
        bool hasUpdate;
        QString version;
        QString link;
    };

    static void SetUpTestSuite()
    {
        // The default-constructed QSettings in SetUp takes its scope from these names, and the
        // version set here is the running version that RunningVersionIsNoUpdate serves back.
        QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
        QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
        QCoreApplication::setApplicationVersion(QStringLiteral("3.1.126"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << NetSim::TestCa::Instance().error().toStdString();
        // The server has to be started first so that baseUrl() is valid; the host is stored before
        // the updater is constructed.
        QSettings().setValue(QLatin1String(NetworkUpdater::kAppHostKey), server.baseUrl().toString());
        updater = std::make_unique<NetworkUpdater>();
        mediator = std::make_unique<UIAppUpdateMediator>(*updater, nullptr);
        // The fixture depends on the updater owning its QNetworkAccessManager as a child; without
        // one, setup fails here.
        auto* network = updater->findChild<QNetworkAccessManager*>();
        ASSERT_NE(network, nullptr);
        QObject::connect(network, &QNetworkAccessManager::finished, network, [this, network](QNetworkReply* reply) {
            // Counting destruction rather than finished makes check() wait until the handlers have
            // released the reply; using network as the context drops both hooks together with the
            // manager.
            QObject::connect(reply, &QObject::destroyed, network, [this] { ++repliesDone; });
        });
        // There is no context object, so the lambda lives as long as the mediator; it reads the
        // getters at emit time, which is what makes the intermediate no-update emission visible.
        QObject::connect(mediator.get(), &UIAppUpdateMediator::updateChanged, [this] {
            seen.push_back({mediator->hasUpdate(), mediator->getUpdateVersion(), mediator->getUpdateLink()});
        });
    }

    // Serves the feed and runs one check to its end: the updater's handlers
    // release the reply when they are done with it.
    void check(const NetSim::Response& response)
    {
        server.route(kFeedPath, response);
        const int before = repliesDone;
        updater->checkForAppUpdate();
        // An ASSERT inside a void helper only returns from check(), so after a timeout the calling
        // test goes on with whatever state was reached.
        ASSERT_TRUE(QTest::qWaitFor([&] { return repliesDone > before; }, kWaitMs));
    }
    void checkFeed(const QByteArray& body) { check(NetSim::Response{200, body, {}, true, false}); }

    NetSim::HttpsServer server;
    // Declared after server and before mediator: members are destroyed in reverse order, so the
    // mediator, which holds a reference to the updater, goes first and the server goes last.
    std::unique_ptr<NetworkUpdater> updater;
    std::unique_ptr<UIAppUpdateMediator> mediator;
    std::vector<Seen> seen;
    int repliesDone = 0;
};

TEST_F(AppUpdateMediatorTest, NewVersionIsOfferedOnceAndShownAfterAMomentWithout)
{
    EXPECT_FALSE(mediator->hasUpdate());
    EXPECT_FALSE(mediator->isDialogNeeded());
    QSignalSpy badge(mediator.get(), &UIAppUpdateMediator::notificationBadgeChanged);

    checkFeed(Feed("3.2.0", "https://downloads.example/quarnel"));
    // A changed result is emitted twice, first cleared to no update and then with the new values,
    // so one check adds two entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasUpdate);
    EXPECT_TRUE(seen[1].hasUpdate);
    EXPECT_EQ(seen[1].version, "3.2.0");
    EXPECT_EQ(seen[1].link, "https://downloads.example/quarnel");
    EXPECT_TRUE(mediator->notificationBadge());
    EXPECT_EQ(badge.count(), 1);
    EXPECT_TRUE(mediator->isDialogNeeded());

    mediator->dialogShowed();
    EXPECT_FALSE(mediator->isDialogNeeded());
    mediator->dialogDeclineClicked();
    EXPECT_FALSE(mediator->isDialogNeeded());

    // The same result again changes nothing, the dialog included.
    checkFeed(Feed("3.2.0", "https://downloads.example/quarnel"));
    // Still two entries: an identical result emits nothing.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(mediator->isDialogNeeded());

    // A changed result needs the dialog again.
    checkFeed(Feed("3.3.0", "https://downloads.example/quarnel"));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[2].hasUpdate);
    EXPECT_EQ(seen[3].version, "3.3.0");
    EXPECT_TRUE(mediator->isDialogNeeded());
    // The badge signal fires only when the badge flips; it stayed on from 3.2.0 to 3.3.0, so the
    // count is still one.
    EXPECT_EQ(badge.count(), 1);

    // A failed check forgets the update and the badge.
    check(NetSim::Response{404, "gone", {}, true, false});
    // A failure also emits twice, and this time the badge flips off, which takes the count to two.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_FALSE(mediator->hasUpdate());
    EXPECT_FALSE(mediator->notificationBadge());
    EXPECT_EQ(badge.count(), 2);
    EXPECT_FALSE(mediator->isDialogNeeded());
}

TEST_F(AppUpdateMediatorTest, RunningVersionIsNoUpdate)
{
    checkFeed(Feed("3.1.126", "https://downloads.example/quarnel"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(mediator->hasUpdate());
    EXPECT_FALSE(mediator->notificationBadge());
    EXPECT_FALSE(mediator->isDialogNeeded());

    // Any other text counts, an older one too.
    checkFeed(Feed("3.0.1", "https://downloads.example/quarnel"));
    // Versions are compared only for inequality, not ordered, so 3.0.1, older than 3.1.126, is
    // still offered.
    EXPECT_TRUE(mediator->hasUpdate());
}

TEST_F(AppUpdateMediatorTest, OnlyAWebLinkReachesThePages)
{
    const char* const refused[] = {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share/quarnel",
                                   "https:///no-host", "quarnel"};
    for (const char* link : refused) {
        SCOPED_TRACE(link);
        // Each refused link follows an accepted one so that the second check is a changed result
        // and emits; clearing seen lets indices restart at zero. Plain http is accepted.
        checkFeed(Feed("3.9.0", "http://downloads.example/ok"));
        ASSERT_EQ(mediator->getUpdateLink(), "http://downloads.example/ok");
        seen.clear();
        checkFeed(Feed("3.9.0", link));
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].link, QString());
        EXPECT_EQ(mediator->getUpdateLink(), QString());
        // Refusing the link blanks only the link; the version still counts as an update.
        EXPECT_TRUE(mediator->hasUpdate());
    }
}

} // namespace
