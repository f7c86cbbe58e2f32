/*
 * Drives NetworkUpdater against a local HTTPS test server: each test routes feed, image or part
 * bodies on that server, starts a check, then lets Qt's event loop run until the updater's replies
 * are released or its status reaches a value, and finally inspects signals, status, saved files,
 * log text and per-path request counts. The fixture points all three host keys in QSettings at the
 * server and empties the zephyra folder before building each updater, so no test sees another's
 * downloads. ReplyWatch hooks the updater's own network manager so tests wait for an exact number
 * of handled replies instead of sleeping. The Zephyra status is 1 while a check runs, 2 after it
 * fails and 3 once its images are saved.
 */
#include "NetworkUpdater.h"

#include "FileSizeLimit.h"
#include "HttpsServer.h"
#include "LogText.h"
#include "PipeWatch.h"
#include "TestCa.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using Platform::NetworkUpdater;
using NetSim::HttpsServer;
using NetSim::Response;

namespace {

// Upper bound for every wait in this file; qWaitFor and QSignalSpy::wait keep the event loop
// running, so replies keep progressing while a test waits.
constexpr int kWaitMs = 30000;

// kHwKeys and kHwTypes are paired by index: kHwKeys[i] is both the feed attribute and the saved
// file stem for kHwTypes[i], which the image loop in the save test checks, so the two arrays must
// keep the same order.
const char* const kHwKeys[] = {"ps_headset", "ps_dongle", "xbox_headset", "xbox_dongle"};
const ZephyraHwType kHwTypes[] = {ZephyraHwType::PsHeadset, ZephyraHwType::PsDongle, ZephyraHwType::XboxHeadset,
                                  ZephyraHwType::XboxDongle};

// A missing or unreadable file reads as the marker text, so an EXPECT_EQ against expected bytes
// fails with a visible value; an empty file still reads as an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates any earlier content; true only when every byte is written, so an empty array
// creates an empty file and succeeds.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds one self-closing element, e.g. {{"version","1.4"}} gives <data version="1.4"/>.
// Attributes follow std::map key order and values are pasted unescaped, so callers pass ready XML
// text such as character references. The result always ends in "/>", which tests rely on when
// inserting an extra attribute two bytes before the end.
QByteArray dataElement(const std::map<QByteArray, QByteArray>& attributes, const QByteArray& tag = "data")
{
    QByteArray out = "<" + tag;
    for (const auto& attribute : attributes)
        out += " " + attribute.first + "=\"" + attribute.second + "\"";
    return out + "/>";
}

// Counts the updater's replies whose handlers have run (each handler
// releases its reply).
class ReplyWatch
{
public:
    // The connection uses the manager as context, so it ends with the manager; each finished reply
    // gets a destroyed hook, so the count rises only once the updater has released that reply, not
    // merely when it finished.
    explicit ReplyWatch(NetworkUpdater& updater)
    {
        auto* network = updater.findChild<QNetworkAccessManager*>();
        QObject::connect(network, &QNetworkAccessManager::finished, network, [this](QNetworkReply* reply) {
            QObject::connect(reply, &QObject::destroyed, [this] { ++m_done; });
        });
    }
    // Counts are cumulative over this watch's life, so callers pass running totals such as
    // ++replies or before + 4; false after kWaitMs.
    bool waitFor(int count) { return QTest::qWaitFor([&] { return m_done >= count; }, kWaitMs); }
    int done() const { return m_done; }

private:
    int m_done = 0;
};

class NetworkUpdaterTest : public ::testing::Test
{
protected:
    // Both names must be set before any QSettings or QStandardPaths use, since the settings store
    // and the writable data location are derived from them.
    static void SetUpTestSuite()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
        QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    }

    // A failed server start reports the test CA's error. All three hosts go to the same server, so
    // every request of the updater lands on routes set by the tests.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << NetSim::TestCa::Instance().error().toStdString();
        QSettings settings;
        for (const char* key :
             {NetworkUpdater::kAppHostKey, NetworkUpdater::kLumoraHostKey, NetworkUpdater::kZephyraHostKey})
            settings.setValue(QLatin1String(key), m_server.baseUrl().toString());
        m_zephyraDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                           .filePath(QStringLiteral("zephyra"));
        // Removes images saved by an earlier test; the updater's own folder path is confirmed to
        // match this one by the tests that compare readZephyraFw paths with zephyraFile.
        QDir(m_zephyraDir).removeRecursively();
        newUpdater();
    }

    // The old updater is destroyed before its watch is replaced, so replies it deletes on the way
    // out still hit a live watch; each new watch counts from zero, so reply totals restart after
    // every call.
    void newUpdater()
    {
        m_updater.reset();
        m_updater = std::make_unique<NetworkUpdater>();
        m_watch = std::make_unique<ReplyWatch>(*m_updater);
    }

    // Absolute URL of a path on the test server, e.g. https("/x") for the feed attributes.
    QString https(const QString& path) const { return m_server.url(path).toString(); }
    QString zephyraFile(const QString& name) const { return QDir(m_zephyraDir).filePath(name); }

    // A Zephyra release: its feed at `feedPath`, its images under /<version>/.
    void serveZephyraRelease(const QString& feedPath, const QByteArray& version)
    {
        // Feed holds the version plus one https URL per hardware key; for version "1.4" the
        // ps_headset entry points at /1.4/ps_headset.bin, whose body is "image 1.4 ps_headset".
        std::map<QByteArray, QByteArray> attributes{{"version", version}};
        for (const char* key : kHwKeys) {
            const QString path = QStringLiteral("/%1/%2.bin").arg(QString::fromLatin1(version), QLatin1String(key));
            attributes[key] = https(path).toUtf8();
            m_server.routeBody(path, imageOf(version, key));
        }
        m_server.routeBody(feedPath, dataElement(attributes));
    }
    // A distinct body per version and key, so tests can tell which release's image ended up in
    // which file.
    static QByteArray imageOf(const QByteArray& version, const char* key) { return "image " + version + " " + key; }

    // That image of the release is answered only on release().
    QString holdImage(const QByteArray& version, const char* key)
    {
        const QString path = QStringLiteral("/%1/%2.bin").arg(QString::fromLatin1(version), QLatin1String(key));
        Response held;
        held.body = imageOf(version, key);
        // A held route keeps the request open until the test calls release() on that path;
        // heldRequests counts those waiting, which tests poll before acting.
        held.hold = true;
        m_server.route(path, held);
        return path;
    }

    // Part URLs carry no version, so every bundle served here shares the same four part paths;
    // each part body is "part " plus its attribute name.
    void serveLumoraBundle(const QByteArray& version)
    {
        std::map<QByteArray, QByteArray> attributes{{"version", version}};
        for (const char* attribute : {"persistent", "params", "firmware", "data"}) {
            const QString path = QStringLiteral("/lumora/%1").arg(QLatin1String(attribute));
            attributes[attribute] = https(path).toUtf8();
            m_server.routeBody(path, QByteArray("part ") + attribute);
        }
        m_server.routeBody(QStringLiteral("/TessalyLumoraFW.xml"), dataElement(attributes));
    }

    // Polls for the exact status, so a status passed through between polls is not seen; false
    // after kWaitMs.
    bool waitZephyraStatus(unsigned status)
    {
        return QTest::qWaitFor([&] { return m_updater->getZephyraFwStatus() == status; }, kWaitMs);
    }

    // Declared first so it is destroyed last, after the updater and the watch, whose teardown can
    // still touch replies from this server.
    HttpsServer m_server;
    QString m_zephyraDir;
    std::unique_ptr<ReplyWatch> m_watch; // outlives the updater, whose replies it counts
    std::unique_ptr<NetworkUpdater> m_updater;
};

// Each case may first load a good feed so an update is known, then serves its own answer at the
// same path and checks the signal count, hasAppUpdate and the version read back.
TEST_F(NetworkUpdaterTest, ApplicationFeedOutcomes)
{
    // The link is only read back, never requested by these cases.
    const QByteArray good = dataElement({{"mac_version", "3.2.0"}, {"mac_link", "https://example.invalid/get"}});
    struct Case
    {
        const char* name;
        Response response;
        bool knownBefore;
        bool hasAfter;
        int emitted;
    };
    Response notFound;
    notFound.status = 404;
    // Columns: knownBefore loads the good feed first; emitted is the number of
    // sigAppUpdateStatusChanged during the second check. E.g. "declaration beside the root" keeps
    // the known update and emits nothing, "no attributes" emits once with nothing before or after,
    // and "wrong root, nothing known" emits nothing.
    const Case cases[] = {
        {"good feed", Response{200, good, {}, true, false}, false, true, 1},
        {"no attributes", Response{200, "<data/>", {}, true, false}, false, false, 1},
        {"declaration beside the root", Response{200, "<?xml version=\"1.0\"?>" + good, {}, true, false}, true, true, 0},
        {"wrong root forgets", Response{200, "<quarnel mac_version=\"4\" mac_link=\"x\"/>", {}, true, false}, true, false, 1},
        {"wrong root, nothing known", Response{200, "<quarnel/>", {}, true, false}, false, false, 0},
        {"not found forgets", notFound, true, false, 1},
        {"unparsable", Response{200, "<data", {}, true, false}, true, false, 1},
        {"an attribute named twice",
         Response{200, "<data mac_version=\"3.2.0\" mac_version=\"9\" mac_link=\"https://example.invalid/get\"/>", {}, true, false},
         true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newUpdater();
        // Cumulative because newUpdater gave a fresh watch: one reply for the optional first
        // check, one for the case's check.
        int replies = 0;
        if (c.knownBefore) {
            m_server.routeBody(QStringLiteral("/quarnel.xml"), good);
            m_updater->checkForAppUpdate();
            ASSERT_TRUE(m_watch->waitFor(++replies));
            ASSERT_TRUE(m_updater->hasAppUpdate());
        }
        // Replaces the good body at the same path for the check under test.
        m_server.route(QStringLiteral("/quarnel.xml"), c.response);
        QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigAppUpdateStatusChanged);
        m_updater->checkForAppUpdate();
        ASSERT_TRUE(m_watch->waitFor(++replies));
        EXPECT_EQ(spy.count(), c.emitted);
        EXPECT_EQ(m_updater->hasAppUpdate(), c.hasAfter);
        // A marker rather than empty, to show that a failed read leaves the out-parameter as it
        // was.
        QString version = QStringLiteral("untouched");
        QString link;
        EXPECT_EQ(m_updater->readAppUpdateVersion(version, link), c.hasAfter);
        EXPECT_EQ(version, c.hasAfter ? QStringLiteral("3.2.0") : QStringLiteral("untouched"));
    }
}

TEST_F(NetworkUpdaterTest, LumoraBundleIsKeptByPartAndWithdrawnByTheNextCheck)
{
    serveLumoraBundle("2.5");
    QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigLumoraFwStatusChanged);
    m_updater->checkForLumoraFw();
    ASSERT_TRUE(spy.wait(kWaitMs));
    EXPECT_EQ(spy.count(), 1);

    QString version;
    ASSERT_TRUE(m_updater->readLumoraFwVersion(version));
    EXPECT_EQ(version, QStringLiteral("2.5"));
    for (int round = 0; round < 2; ++round) { // handing out copies, the parts stay
        // Prefilled with a stale entry, so the equality below shows readLumoraFw replaces the
        // whole map rather than merging into it.
        NetworkUpdater::LumoraParts parts{{LumoraFwType::None, "stale"}};
        ASSERT_TRUE(m_updater->readLumoraFw(parts));
        const NetworkUpdater::LumoraParts expected{{LumoraFwType::Persist, "part persistent"},
                                                   {LumoraFwType::Params, "part params"},
                                                   {LumoraFwType::Firmware, "part firmware"},
                                                   {LumoraFwType::Data, "part data"}};
        EXPECT_EQ(parts, expected);
    }

    // The second check withdraws the known bundle at once, so the signal count reaches 2 before
    // any reply; the spy.wait below then catches the third signal, when the same bundle is known
    // again.
    m_updater->checkForLumoraFw();
    EXPECT_EQ(spy.count(), 2); // withdrawn at once, before the feed arrives
    EXPECT_FALSE(m_updater->hasLumoraFwUpdate());
    EXPECT_FALSE(m_updater->readLumoraFwVersion(version));
    ASSERT_TRUE(spy.wait(kWaitMs));
    EXPECT_TRUE(m_updater->hasLumoraFwUpdate());
}

// overrideLumoraFwUrl starts the fetch by itself, with no checkForLumoraFw call, and the feed may
// name parts by file URL too.
TEST_F(NetworkUpdaterTest, LocalLumoraFeedFileMayNameLocalParts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::map<QByteArray, QByteArray> attributes{{"version", "9.9-local"}};
    for (const char* attribute : {"persistent", "params", "firmware", "data"}) {
        const QString path = dir.filePath(QLatin1String(attribute) + QStringLiteral(".bin"));
        ASSERT_TRUE(writeFile(path, QByteArray("local ") + attribute));
        // toEncoded gives the file URL as bytes, ready to paste into the attribute.
        attributes[attribute] = QUrl::fromLocalFile(path).toEncoded();
    }
    const QString feed = dir.filePath(QStringLiteral("feed.xml"));
    ASSERT_TRUE(writeFile(feed, dataElement(attributes)));

    QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigLumoraFwStatusChanged);
    m_updater->overrideLumoraFwUrl(QUrl::fromLocalFile(feed));
    ASSERT_TRUE(spy.wait(kWaitMs));
    NetworkUpdater::LumoraParts parts;
    ASSERT_TRUE(m_updater->readLumoraFw(parts));
    EXPECT_EQ(parts[LumoraFwType::Firmware], QByteArray("local firmware"));
}

// Each case spoils one path of a good release; both models share the cases because each has one
// feed and four downloads.
TEST_F(NetworkUpdaterTest, BadFeedsAndDownloadsFailTheCheckCleanly)
{
    enum Model
    {
        Lumora,
        Zephyra
    };
    // Each case spoils a good release; `replies` is how many requests the check makes.
    struct Case
    {
        const char* name;
        std::function<void(HttpsServer&, const QString& feedPath, const QString& partPath)> spoil;
        // 1 when the feed itself fails; 5 for a bad part, i.e. the feed and all four parts or
        // images, so a failing part does not stop the others from being requested.
        int replies;
    };
    // The body is captured by value, so each returned spoil routes its own copy to the feed path.
    auto withFeed = [](QByteArray body) {
        return [body](HttpsServer& server, const QString& feed, const QString&) { server.routeBody(feed, body); };
    };
    const Case cases[] = {
        {"feed not found", [](HttpsServer& s, const QString& feed, const QString&) { s.route(feed, Response{404, "gone", {}, true, false}); }, 1},
        {"redirect to http",
         [](HttpsServer& s, const QString& feed, const QString&) {
             // Redirects to the same path over plain http on the same port.
             Response redirect{302, {}, {{"Location", QStringLiteral("http://127.0.0.1:%1%2").arg(s.serverPort()).arg(feed).toUtf8()}}, true, false};
             s.route(feed, redirect);
         },
         1},
        {"empty feed", withFeed(QByteArray()), 1},
        {"oversized feed", [](HttpsServer& s, const QString& feed, const QString&) { s.route(feed, Response{200, QByteArray(NetworkUpdater::kMaxFeedSize + 1, ' '), {}, true, false}); }, 1},
        {"oversized feed without length", [](HttpsServer& s, const QString& feed, const QString&) { s.route(feed, Response{200, QByteArray(NetworkUpdater::kMaxFeedSize + 1, ' '), {}, false, false}); }, 1},
        {"two top-level nodes", withFeed("<data version=\"1\"/><!-- second -->"), 1},
        {"wrong root", withFeed("<Data version=\"1\"/>"), 1},
        {"unparsable", withFeed("<data version=\"1\""), 1},
        {"part not found", [](HttpsServer& s, const QString&, const QString& part) { s.route(part, Response{404, {}, {}, true, false}); }, 5},
        {"empty part", [](HttpsServer& s, const QString&, const QString& part) { s.routeBody(part, QByteArray()); }, 5},
        {"part redirected to http",
         [](HttpsServer& s, const QString&, const QString& part) {
             s.route(part, Response{301, {}, {{"Location", QStringLiteral("http://127.0.0.1:%1/x").arg(s.serverPort()).toUtf8()}}, true, false});
         },
         5},
    };
    // Server routes persist between cases; re-serving the release first restores every path a
    // previous case spoiled, since both serve helpers route the feed and all four downloads.
    for (Model model : {Lumora, Zephyra}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model == Lumora ? "Lumora: " : "Zephyra: ") + c.name);
            newUpdater();
            QString feed;
            QString part;
            if (model == Lumora) {
                serveLumoraBundle("3.0");
                feed = QStringLiteral("/TessalyLumoraFW.xml");
                part = QStringLiteral("/lumora/data");
            } else {
                serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "3.0");
                feed = QStringLiteral("/zephyra-fw.xml");
                // The third image, so the failure comes between successful downloads.
                part = QStringLiteral("/3.0/xbox_headset.bin");
            }
            c.spoil(m_server, feed, part);
            // Taken before the check: the Lumora branch then expects exactly two more feed
            // requests, this check and the next plain one, showing the failed check left nothing
            // marked running.
            const int feedRequests = m_server.requests(feed);
            if (model == Lumora)
                m_updater->checkForLumoraFw();
            else
                m_updater->checkForZephyraFw();
            ASSERT_TRUE(m_watch->waitFor(c.replies));
            if (model == Lumora) {
                EXPECT_FALSE(m_updater->hasLumoraFwUpdate());
                // Not stuck: the next plain check goes out again.
                m_updater->checkForLumoraFw();
                EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.requests(feed) == feedRequests + 2; }, kWaitMs));
            } else {
                // A failed Zephyra check ends in status 2 and leaves no version file.
                EXPECT_EQ(m_updater->getZephyraFwStatus(), 2u);
                EXPECT_FALSE(QFile::exists(zephyraFile(QStringLiteral("fw_ver"))));
            }
        }
    }
}

TEST_F(NetworkUpdaterTest, FeedNamingPlainHttpOrNoUrlFails)
{
    struct Case
    {
        const char* name;
        QByteArray url;
    };
    // Cases replace ps_dongle's URL with plain http, an empty value and text that is not a URL.
    const Case cases[] = {{"http image", "http://127.0.0.1:1/x.bin"}, {"no image", ""}, {"not a URL", "::: ::"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newUpdater();
        // Routes the images of 3.1; the feed route is replaced just below.
        serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "3.1");
        std::map<QByteArray, QByteArray> attributes{{"version", "3.1"}};
        for (const char* key : kHwKeys)
            attributes[key] = https(QStringLiteral("/3.1/%1.bin").arg(QLatin1String(key))).toUtf8();
        attributes["ps_dongle"] = c.url;
        m_server.routeBody(QStringLiteral("/zephyra-fw.xml"), dataElement(attributes));
        QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigZephyraFwStatusChanged);
        m_updater->checkForZephyraFw();
        ASSERT_TRUE(waitZephyraStatus(2));
        // Exactly one change to checking and one to failed.
        EXPECT_EQ(spy.count(), 2); // checking, failed
        // ps_headset comes before ps_dongle in kHwKeys, so no request for it shows every image URL
        // is checked before any download starts.
        EXPECT_EQ(m_server.requests(QStringLiteral("/3.1/ps_headset.bin")), 0);
    }
}

TEST_F(NetworkUpdaterTest, ZephyraImagesAreSavedAndFoundAgainInTheNextRun)
{
    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "1.4");
    QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigZephyraFwStatusChanged);
    m_updater->checkForZephyraFw();
    // Set to checking synchronously, before any reply.
    EXPECT_EQ(m_updater->getZephyraFwStatus(), 1u);
    ASSERT_TRUE(waitZephyraStatus(3));
    // Checking, then saved; no other status change in between.
    EXPECT_EQ(spy.count(), 2);
    QString version;
    ASSERT_TRUE(m_updater->readZephyraFwVersion(version));
    EXPECT_EQ(version, QStringLiteral("1.4"));
    // The version file holds the version text exactly, with no terminator or newline.
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("fw_ver"))), QByteArray("1.4"));
    for (size_t i = 0; i < 4; ++i) {
        QString path;
        ASSERT_TRUE(m_updater->readZephyraFw(kHwTypes[i], path));
        EXPECT_EQ(path, zephyraFile(QLatin1String(kHwKeys[i]) + QStringLiteral(".bin")));
        EXPECT_EQ(readFile(path), imageOf("1.4", kHwKeys[i]));
    }

    // The next run finds the same version on disk and downloads nothing.
    newUpdater();
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(3));
    for (const char* key : kHwKeys)
        EXPECT_EQ(m_server.requests(QStringLiteral("/1.4/%1.bin").arg(QLatin1String(key))), 1);

    // A newer release replaces the saved one.
    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "1.5");
    m_updater->checkForZephyraFw();
    // Waits on the version read back, since status is already 3 from the run above and cannot mark
    // the end of this check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_updater->readZephyraFwVersion(version) && version == "1.5"; }, kWaitMs));
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("fw_ver"))), QByteArray("1.5"));
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("xbox_dongle.bin"))), imageOf("1.5", "xbox_dongle"));
}

TEST_F(NetworkUpdaterTest, SavedVersionFileRules)
{
    struct Case
    {
        const char* name;
        // Null, unlike empty, means the file is not written at all.
        QByteArray fwVer; // null: no file
        bool allImages;
        const char* asked;
        bool saved;
        bool folderInPlace = false; // of the version file or image left out
    };
    // The version file is compared byte for byte ("1.40", case), read only up to its first zero
    // byte, and refused past 1000 bytes: "1.4" padded with zeros to 1000 bytes still matches, to
    // 1001 it does not. Every image must be a file; a folder in place of an image or of fw_ver
    // means not saved.
    const Case cases[] = {
        {"same version", "1.4", true, "1.4", true},
        {"other version", "1.4", true, "1.40", false},
        {"case differs", "1.4a", true, "1.4A", false},
        {"zero byte ends the text", QByteArray("1.4\0trailing", 12), true, "1.4", true},
        {"1000 bytes", QByteArray("1.4") + QByteArray(997, '\0'), true, "1.4", true},
        {"1001 bytes", QByteArray("1.4") + QByteArray(998, '\0'), true, "1.4", false},
        {"an image missing", "1.4", false, "1.4", false},
        {"no version file", QByteArray(), true, "1.4", false},
        {"an image is a folder", "1.4", false, "1.4", false, true},
        {"the version file is a folder", QByteArray(), true, "1.4", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newUpdater();
        QDir(m_zephyraDir).removeRecursively();
        // The assertion requires getZephyraDir to have the folder back in place right after the
        // removal above.
        const QDir& dir = m_updater->getZephyraDir();
        ASSERT_TRUE(dir.exists());
        if (!c.fwVer.isNull()) {
            ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("fw_ver")), c.fwVer));
        } else if (c.folderInPlace) {
            ASSERT_TRUE(dir.mkdir(QStringLiteral("fw_ver")));
        }
        for (const char* key : kHwKeys) {
            const QString name = QLatin1String(key) + QStringLiteral(".bin");
            // ps_dongle is the one image left out, or made a folder, when allImages is false.
            if (c.allImages || QByteArray(key) != "ps_dongle") {
                ASSERT_TRUE(writeFile(dir.filePath(name), QByteArray()));
            } else if (c.folderInPlace) {
                ASSERT_TRUE(dir.mkdir(name));
            }
        }
        EXPECT_EQ(m_updater->isZephyraFwSaved(QString::fromLatin1(c.asked)), c.saved);
    }

    // A pipe in place of the version file is not opened: that would wait for
    // a writer.
    ASSERT_TRUE(QDir(zephyraFile(QStringLiteral("fw_ver"))).removeRecursively());
    PipeWatch pipe(zephyraFile(QStringLiteral("fw_ver")));
    ASSERT_TRUE(pipe.made());
    EXPECT_FALSE(m_updater->isZephyraFwSaved(QStringLiteral("1.4")));
    EXPECT_FALSE(pipe.readerWaited());
}

TEST_F(NetworkUpdaterTest, FailedSaveLeavesNoVersionFileAndAllowsTheNextCheck)
{
    // An earlier save of 1.0: version file plus four images whose content is "old".
    QDir().mkpath(m_zephyraDir);
    ASSERT_TRUE(writeFile(zephyraFile(QStringLiteral("fw_ver")), "1.0"));
    for (const char* key : kHwKeys)
        ASSERT_TRUE(writeFile(zephyraFile(QLatin1String(key) + QStringLiteral(".bin")), "old"));
    // The last image cannot take the place of a folder that is in its way.
    ASSERT_TRUE(QFile::remove(zephyraFile(QStringLiteral("xbox_dongle.bin"))));
    // A non-empty folder where the last image must go, so saving that image fails after the
    // others.
    ASSERT_TRUE(QDir().mkpath(zephyraFile(QStringLiteral("xbox_dongle.bin/blocker"))));

    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "2.0");
    QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigZephyraFwStatusChanged);
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(2));
    EXPECT_EQ(spy.count(), 2);
    // The old 1.0 version file is gone as well, so neither version counts as saved after the
    // failure.
    EXPECT_FALSE(QFile::exists(zephyraFile(QStringLiteral("fw_ver"))));
    EXPECT_FALSE(m_updater->isZephyraFwSaved(QStringLiteral("1.0")));
    EXPECT_FALSE(m_updater->isZephyraFwSaved(QStringLiteral("2.0")));

    // With the blocker gone the next check succeeds, so the failed one left no check marked
    // running.
    QDir(zephyraFile(QStringLiteral("xbox_dongle.bin"))).removeRecursively();
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(3));
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("fw_ver"))), QByteArray("2.0"));
}

TEST_F(NetworkUpdaterTest, FirmwareFeedNamingAnAttributeTwiceIsRefused)
{
    // The second `persistent` names the params part: taken as it stands, the
    // params image would be installed as the persist part.
    serveLumoraBundle("4.0");
    std::map<QByteArray, QByteArray> lumora{{"version", "4.0"}};
    for (const char* attribute : {"persistent", "params", "firmware", "data"})
        lumora[attribute] = https(QStringLiteral("/lumora/%1").arg(QLatin1String(attribute))).toUtf8();
    QByteArray feed = dataElement(lumora);
    // Inserted before the closing "/>", so the element becomes <data ... persistent="<params
    // URL>"/> with persistent named twice.
    feed.insert(feed.size() - 2, " persistent=\"" + lumora["params"] + "\"");
    m_server.routeBody(QStringLiteral("/TessalyLumoraFW.xml"), feed);
    m_updater->checkForLumoraFw();
    // Only the feed reply: the refusal comes before any part request.
    ASSERT_TRUE(m_watch->waitFor(1));
    EXPECT_FALSE(m_updater->hasLumoraFwUpdate());
    EXPECT_TRUE(LogText().contains("Reading Lumora FW XML error Attribute 'persistent' redefined."));

    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "4.1");
    std::map<QByteArray, QByteArray> zephyra{{"version", "4.1"}};
    for (const char* key : kHwKeys)
        zephyra[key] = https(QStringLiteral("/4.1/%1.bin").arg(QLatin1String(key))).toUtf8();
    feed = dataElement(zephyra);
    feed.insert(feed.size() - 2, " version=\"4.0\"");
    m_server.routeBody(QStringLiteral("/zephyra-fw.xml"), feed);
    m_updater->checkForZephyraFw();
    // Cumulative: the Lumora feed, then the Zephyra feed.
    ASSERT_TRUE(m_watch->waitFor(2));
    EXPECT_EQ(m_updater->getZephyraFwStatus(), 2u);
    EXPECT_TRUE(LogText().contains("Reading Zephyra FW XML error Attribute 'version' redefined."));
    // None of the parts or images named by either refused feed was fetched.
    for (const char* part : {"/lumora/params", "/lumora/persistent", "/4.1/ps_headset.bin"})
        EXPECT_EQ(m_server.requests(QLatin1String(part)), 0) << part;
}

TEST_F(NetworkUpdaterTest, VersionsTheVersionFileCannotHoldAreRefusedBeforeAnyDownload)
{
    struct Case
    {
        const char* name;
        QByteArray version; // as the feed writes it
        QByteArray fwVer;   // null: refused
    };
    // The feed's version text must fit the version file: a zero character reference, a character
    // above Latin-1 or 1001 characters are refused; the two-byte UTF-8 letter is saved as its
    // single Latin-1 byte, so fw_ver holds one byte per character.
    const Case cases[] = {
        {"a zero character", "5.0&#0;x", QByteArray()},
        {"a character beyond Latin-1", "5.0&#x100;", QByteArray()},
        {"longer than the version file is read", QByteArray(1001, '5'), QByteArray()},
        {"a Latin-1 letter", "5.0\xC3\xA9", "5.0\xE9"},
    };
    // The images are routed once, at /5.0, and every case's feed points there whatever version
    // text it carries.
    serveZephyraRelease(QStringLiteral("/images.xml"), "5.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newUpdater();
        QDir(m_zephyraDir).removeRecursively();
        std::map<QByteArray, QByteArray> attributes{{"version", c.version}};
        for (const char* key : kHwKeys)
            attributes[key] = https(QStringLiteral("/5.0/%1.bin").arg(QLatin1String(key))).toUtf8();
        m_server.routeBody(QStringLiteral("/zephyra-fw.xml"), dataElement(attributes));
        // Request counts accumulate across cases, so each case compares against its own starting
        // count.
        const int downloads = m_server.requests(QStringLiteral("/5.0/ps_headset.bin"));
        m_updater->checkForZephyraFw();
        if (c.fwVer.isNull()) {
            ASSERT_TRUE(waitZephyraStatus(2));
            EXPECT_EQ(m_server.requests(QStringLiteral("/5.0/ps_headset.bin")), downloads);
            EXPECT_FALSE(QFile::exists(zephyraFile(QStringLiteral("fw_ver"))));
            continue;
        }
        ASSERT_TRUE(waitZephyraStatus(3));
        EXPECT_EQ(readFile(zephyraFile(QStringLiteral("fw_ver"))), c.fwVer);
        // Found again by the next run.
        newUpdater();
        m_updater->checkForZephyraFw();
        ASSERT_TRUE(waitZephyraStatus(3));
        // One download from this case's first run only: the next run matched fw_ver against the
        // feed's version and fetched nothing.
        EXPECT_EQ(m_server.requests(QStringLiteral("/5.0/ps_headset.bin")), downloads + 1);
    }
}

TEST_F(NetworkUpdaterTest, SaveCutShortByTheDiskKeepsTheOldImagesAndNoVersionFile)
{
    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "1.0");
    // A first save of 1.0, so there are old images for the failing save to leave alone.
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(3));

    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "2.0");
    {
        // Smaller than any image.
        FileSizeLimit limit(8);
        // The limit holds only inside this block; leaving it lifts the limit before the checks
        // below.
        ASSERT_TRUE(limit.active());
        m_updater->checkForZephyraFw();
        ASSERT_TRUE(waitZephyraStatus(2));
    }
    EXPECT_FALSE(QFile::exists(zephyraFile(QStringLiteral("fw_ver"))));
    for (const char* key : kHwKeys)
        EXPECT_EQ(readFile(zephyraFile(QLatin1String(key) + QStringLiteral(".bin"))), imageOf("1.0", key)) << key;
}

// Runs in a mount namespace of its own (the test binary starts itself again
// in there), where a tmpfs of 64 KiB stands for a disk that fills up.
TEST_F(NetworkUpdaterTest, SaveOnAFullDiskKeepsTheOldImagesAndNoVersionFile)
{
    // The variable carries the mount namespace of the test that started the
    // run, which must not be the one that mounts.
    const char* const phaseVar = "QUARNEL_TEST_FULL_DISK";
    // readlink does not terminate the text; the zeroed buffer and the one byte kept back supply
    // the terminator.
    char link[64] = {};
    const QString ownNamespace =
        readlink("/proc/self/ns/mnt", link, sizeof link - 1) > 0 ? QString::fromLatin1(link) : QString();
    // The first phase, with no variable set, only starts this same test in a child under unshare
    // and reports its result; it never mounts anything itself.
    if (qEnvironmentVariableIsEmpty(phaseVar)) {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs in a private mount namespace needs root";
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(phaseVar), ownNamespace);
        run.setProcessEnvironment(env);
        // unshare gives the child a private mount namespace, and the gtest filter runs only this
        // test there, with the parent's namespace passed in phaseVar.
        run.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QCoreApplication::applicationFilePath(),
                   QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()),
                                                              QLatin1String(info->name()))});
        if (!run.waitForStarted(kWaitMs))
            GTEST_SKIP() << "unshare is not available";
        ASSERT_TRUE(run.waitForFinished(4 * kWaitMs));
        const QString output = QString::fromLocal8Bit(run.readAll());
        // A failure of unshare itself or a skip inside the child turns into a skip here instead of
        // a failure.
        if (output.startsWith(QStringLiteral("unshare:")) || output.contains(QStringLiteral("[  SKIPPED ]")))
            GTEST_SKIP() << qPrintable(output);
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << qPrintable(output);
        return;
    }

    // Skips when the namespace cannot be read, or when it equals the parent's, i.e. unshare did
    // not give a new one and mounting would touch the parent's view.
    if (ownNamespace.isEmpty() || qEnvironmentVariable(phaseVar) == ownNamespace)
        GTEST_SKIP() << "not inside a mount namespace of the test's own";
    ASSERT_TRUE(QDir().mkpath(m_zephyraDir));
    const QByteArray mountPoint = QFile::encodeName(m_zephyraDir);
    // The tmpfs covers the zephyra folder, so every file the updater writes there counts against
    // its 64 KiB.
    if (mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    // Unmounts on every exit from here on, including a failed ASSERT that returns early.
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { umount(path.constData()); }
    } unmount{mountPoint};

    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "1.0");
    m_updater->checkForZephyraFw();
    // The 1.0 images fit on the small disk, so the later failure is caused only by the filler.
    ASSERT_TRUE(waitZephyraStatus(3));

    // One block stays free, and the old version file frees another when the
    // save begins: less than one image of the next release, which is still
    // small enough to sit in a write buffer.
    struct statvfs disk{};
    ASSERT_EQ(statvfs(mountPoint.constData(), &disk), 0);
    const qint64 block = qint64(disk.f_frsize);
    const qint64 free = qint64(disk.f_bavail) * block;
    ASSERT_GT(free, block);
    // Fills all but one block; e.g. with 4096-byte blocks and ten free, filler is 36864 bytes and
    // 4096 stay free.
    ASSERT_TRUE(writeFile(zephyraFile(QStringLiteral("filler")), QByteArray(int(free - block), 'f')));
    std::map<QByteArray, QByteArray> attributes{{"version", "2.0"}};
    for (const char* key : kHwKeys) {
        const QString path = QStringLiteral("/big/%1.bin").arg(QLatin1String(key));
        attributes[key] = https(path).toUtf8();
        // Each image is three blocks, e.g. 12288 bytes, filled with the first letter of its key.
        m_server.routeBody(path, QByteArray(int(3 * block), key[0]));
    }
    m_server.routeBody(QStringLiteral("/zephyra-fw.xml"), dataElement(attributes));
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(2));
    EXPECT_FALSE(QFile::exists(zephyraFile(QStringLiteral("fw_ver"))));
    for (const char* key : kHwKeys)
        EXPECT_EQ(readFile(zephyraFile(QLatin1String(key) + QStringLiteral(".bin"))), imageOf("1.0", key)) << key;
    // ps_headset is the first image written, so it is the one whose save is logged as failing.
    EXPECT_TRUE(LogText().contains("ps_headset.bin failed: "));
}

TEST_F(NetworkUpdaterTest, LateImageOfAFailedCheckChangesNothing)
{
    // First check: one image is held back, another fails.
    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "5.0");
    // The first check's ps_headset request stays open while xbox_dongle fails, so the check fails
    // with that image still downloading.
    holdImage("5.0", "ps_headset");
    m_server.route(QStringLiteral("/5.0/xbox_dongle.bin"), Response{404, {}, {}, true, false});
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.heldRequests(QStringLiteral("/5.0/ps_headset.bin")) == 1; }, kWaitMs));

    // Second check of another release; its ps_headset image is held too.
    const int before = m_watch->done();
    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "5.1");
    holdImage("5.1", "ps_headset");
    m_updater->checkForZephyraFw();
    // Feed and three images of the second check are in.
    ASSERT_TRUE(m_watch->waitFor(before + 4));
    EXPECT_EQ(m_updater->getZephyraFwStatus(), 1u);

    m_server.release(QStringLiteral("/5.0/ps_headset.bin"));
    // The late 5.0 image is handled, yet the running check's status and the missing version file
    // are unchanged by it.
    ASSERT_TRUE(m_watch->waitFor(before + 5));
    EXPECT_EQ(m_updater->getZephyraFwStatus(), 1u);
    EXPECT_FALSE(QFile::exists(zephyraFile(QStringLiteral("fw_ver"))));

    m_server.release(QStringLiteral("/5.1/ps_headset.bin"));
    ASSERT_TRUE(waitZephyraStatus(3));
    // The saved ps_headset image is the 5.1 one, not the late 5.0 body.
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("ps_headset.bin"))), imageOf("5.1", "ps_headset"));
}

TEST_F(NetworkUpdaterTest, CertificateNotNamingTheHostIsRefused)
{
    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "6.0");
    // With the wrong certificate the handshake fails before any request reaches a route, hence
    // zero feed requests.
    m_server.setWrongCertificate(true);
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(2));
    EXPECT_EQ(m_server.requests(QStringLiteral("/zephyra-fw.xml")), 0);

    // The refusal leaves nothing running; the next check with the right certificate succeeds.
    m_server.setWrongCertificate(false);
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(3));
}

TEST_F(NetworkUpdaterTest, StalledServerFailsTheCheck)
{
    Response stalled;
    stalled.hold = true;
    m_server.route(QStringLiteral("/zephyra-fw.xml"), stalled);
    // A short transfer timeout, so the held feed fails the check well within kWaitMs.
    m_updater->setTransferTimeout(300);
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(waitZephyraStatus(2));
}

TEST_F(NetworkUpdaterTest, ZephyraFeedNetworkErrorSignalsTwice)
{
    m_server.route(QStringLiteral("/zephyra-fw.xml"), Response{404, {}, {}, true, false});
    QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigZephyraFwStatusChanged);
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(m_watch->waitFor(1));
    EXPECT_EQ(spy.count(), 3); // checking, then failed from the error and from the end of the reply
    EXPECT_EQ(m_updater->getZephyraFwStatus(), 2u);
}

TEST_F(NetworkUpdaterTest, RollbackListParsing)
{
    // Two valid entries reused by the cases below; each names an https link on the test server.
    const QByteArray a = "<fw version=\"1.1\" link=\"" + https("/old/1.1.xml").toUtf8() + "\"/>";
    const QByteArray b = "<fw version=\"1.2\" link=\"" + https("/old/1.2.xml").toUtf8() + "\"/>";
    struct Case
    {
        const char* name;
        QByteArray body;
        QStringList names;
    };
    // Whitespace between entries is accepted; a comment, another element, a wrong root, a
    // declaration beside the root or a repeated attribute empty the whole list; an empty or plain
    // http link only drops that entry.
    const Case cases[] = {
        {"two entries", "<firmwares>\n  " + a + "\n  " + b + "\n</firmwares>", {"1.1", "1.2"}},
        {"comment between", "<firmwares>" + a + "<!-- x -->" + b + "</firmwares>", {}},
        {"other element", "<firmwares>" + a + "<firmware/>" + b + "</firmwares>", {}},
        {"empty link skipped", "<firmwares><fw version=\"1.0\" link=\"\"/>" + a + b + "</firmwares>", {"1.1", "1.2"}},
        {"plain http link skipped", "<firmwares><fw version=\"1.0\" link=\"http://127.0.0.1/x.xml\"/>" + b + "</firmwares>", {"1.2"}},
        {"wrong root", "<data>" + a + "</data>", {}},
        {"two top-level nodes", "<?xml version=\"1.0\"?><firmwares>" + a + "</firmwares>", {}},
        {"an attribute named twice", "<firmwares><fw version=\"1.0\" version=\"1.1\" link=\"" + https("/old/1.1.xml").toUtf8() + "\"/>" + b + "</firmwares>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newUpdater();
        m_server.routeBody(QStringLiteral("/zephyra-new-rollback.xml"), c.body);
        m_updater->checkForZephyraRollbackFws(Platform::ZephyraRevision::New);
        ASSERT_TRUE(m_watch->waitFor(1));
        EXPECT_EQ(m_updater->getAvailableZephyraFwNames(), c.names);
    }
    const int requests = m_server.requests(QStringLiteral("/zephyra-old-rollback.xml"));
    // A revision value that is neither New nor Old empties the list at once and fetches neither
    // rollback file.
    m_updater->checkForZephyraRollbackFws(static_cast<Platform::ZephyraRevision>(2));
    EXPECT_TRUE(m_updater->getAvailableZephyraFwNames().isEmpty());
    EXPECT_EQ(m_server.requests(QStringLiteral("/zephyra-old-rollback.xml")), requests);
}

TEST_F(NetworkUpdaterTest, RollbackChoiceWaitsForTheRunningCheckThenInstallsThatRelease)
{
    serveZephyraRelease(QStringLiteral("/old/1.1.xml"), "1.1");
    m_server.routeBody(QStringLiteral("/zephyra-old-rollback.xml"),
                       "<firmwares><fw version=\"1.1\" link=\"" + https("/old/1.1.xml").toUtf8() + "\"/></firmwares>");
    // Old revision reads /zephyra-old-rollback.xml; its one entry names the 1.1 release.
    m_updater->checkForZephyraRollbackFws(Platform::ZephyraRevision::Old);
    ASSERT_TRUE(m_watch->waitFor(1));
    ASSERT_EQ(m_updater->getAvailableZephyraFwNames(), QStringList{"1.1"});

    serveZephyraRelease(QStringLiteral("/zephyra-fw.xml"), "2.0");
    holdImage("2.0", "ps_dongle");
    m_updater->checkForZephyraFw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.heldRequests(QStringLiteral("/2.0/ps_dongle.bin")) == 1; }, kWaitMs));
    m_updater->checkForZephyraFw(); // refused and forgotten while images download
    // Chosen while the 2.0 check is still downloading, so the 1.1 feed is not requested yet.
    m_updater->setZephyraRollbackIndex(0);
    EXPECT_EQ(m_server.requests(QStringLiteral("/old/1.1.xml")), 0);

    m_server.release(QStringLiteral("/2.0/ps_dongle.bin"));
    QString version;
    // Once the 2.0 check finishes, the chosen 1.1 release is fetched and saved in its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_updater->readZephyraFwVersion(version) && version == "1.1"; }, kWaitMs));
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("ps_dongle.bin"))), imageOf("1.1", "ps_dongle"));
    // The refused second check was not queued: the default feed went out once.
    EXPECT_EQ(m_server.requests(QStringLiteral("/zephyra-fw.xml")), 1);

    // Back to the default feed, whose images come down again.
    m_server.routeBody(QStringLiteral("/2.0/ps_dongle.bin"), imageOf("2.0", "ps_dongle"));
    m_updater->setZephyraRollbackIndex(-1);
    // Going back to the default feed starts a check synchronously, hence status 1 before any
    // reply.
    EXPECT_EQ(m_updater->getZephyraFwStatus(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_updater->readZephyraFwVersion(version) && version == "2.0"; }, kWaitMs));
    EXPECT_EQ(m_server.requests(QStringLiteral("/zephyra-fw.xml")), 2);
    // The 2.0 images are downloaded again, as the saved files now hold 1.1.
    EXPECT_EQ(readFile(zephyraFile(QStringLiteral("ps_dongle.bin"))), imageOf("2.0", "ps_dongle"));
}

TEST_F(NetworkUpdaterTest, ForcedLumoraCheckRetriesUntilTheRunningOneEnds)
{
    // The fifth field holds the feed open; the 404 it carries is replaced by the answer given on
    // release.
    Response held{404, {}, {}, true, true};
    m_server.route(QStringLiteral("/TessalyLumoraFW.xml"), held);
    m_updater->checkForLumoraFw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.heldRequests(QStringLiteral("/TessalyLumoraFW.xml")) == 1; }, kWaitMs));
    // The forced check does not send a second request while the first is running.
    m_updater->forceCheckForLumoraFw();
    EXPECT_EQ(m_server.requests(QStringLiteral("/TessalyLumoraFW.xml")), 1);

    // Reroutes the feed path for later requests only; the held one is answered by release below.
    serveLumoraBundle("4.0");
    QSignalSpy spy(m_updater.get(), &NetworkUpdater::sigLumoraFwStatusChanged);
    // The running check fails; the retry then fetches the bundle.
    m_server.release(QStringLiteral("/TessalyLumoraFW.xml"), Response{404, {}, {}, true, false});
    // Returns on the first status signal after the release, by which time the retry has read the
    // new bundle.
    ASSERT_TRUE(spy.wait(kWaitMs));
    EXPECT_TRUE(m_updater->hasLumoraFwUpdate());
    EXPECT_EQ(m_server.requests(QStringLiteral("/TessalyLumoraFW.xml")), 2);
}

} // namespace
