/*
 * Fetches update information over https: an application feed, Lumora and Zephyra firmware feeds
 * whose attributes name image URLs, and Zephyra rollback lists. Every request goes through get,
 * which checks the URL, caps the reply size and routes errors and finished replies by Kind to
 * their handler. Each product stores its check counter on its replies, and a new check or a
 * failure bumps it, so replies of older checks do nothing. Lumora parts stay in memory once all
 * have arrived (Downloaded). Zephyra images are written to a folder with a version file (Saved),
 * and a forced Zephyra recheck asked for while busy runs when the current check ends.
 */
#include "NetworkUpdater.h"

#include "Enumer.h"
#include "GlobalLogger.h"
#include "QDomHelpers.h"
#include "WholeFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace Platform {

// QSettings keys whose values replace the placeholder host for each product.
const char* const NetworkUpdater::kAppHostKey = "updates/appHost";
const char* const NetworkUpdater::kLumoraHostKey = "updates/lumoraHost";
const char* const NetworkUpdater::kZephyraHostKey = "updates/zephyraHost";

namespace {

// Placeholders under a reserved name: a build without real hosts configured
// fails its checks instead of asking some stranger's server.
const char* const kPlaceholderHost = "https://updates.tessaly.invalid";

const char* const kAppFeedPath = "/quarnel.xml";
const char* const kLumoraFeedPath = "/TessalyLumoraFW.xml";
const char* const kZephyraFeedPath = "/zephyra-fw.xml";
const char* const kOldRollbackPath = "/zephyra-old-rollback.xml";
const char* const kNewRollbackPath = "/zephyra-new-rollback.xml";
const char* const kVersionFileName = "fw_ver";
// A longer fw_ver file counts as not saved.
constexpr qint64 kMaxVersionFileSize = 1000;
constexpr int kMaxRedirects = 5;
// How often forceCheckForLumoraFw tries again while a check runs.
constexpr int kForcedRetryMs = 1000;

// Dynamic properties on each reply: the check number it belongs to, and whether it was aborted for
// size.
const char* const kCheckProperty = "quarnelCheck";
const char* const kTooLargeProperty = "quarnelTooLarge";

// Whether "fw_ver" holds the version so that it reads back the same: Latin-1
// without a zero byte, and no longer than what is read back.
bool isStorableVersion(const QString& version)
{
    // Every character must be at most 0xFF, so each becomes one Latin-1 byte. The file therefore
    // stays within the 1000 bytes isZephyraFwSaved reads back.
    if (version.size() > kMaxVersionFileSize)
        return false;
    for (QChar c : version) {
        // A zero byte would cut the version short when it is read back.
        if (c.isNull() || c.unicode() > 0xFF)
            return false;
    }
    return true;
}

void logNetworkError(QNetworkReply* reply)
{
    GlobalLogger::Instance().message(QtDebugMsg, "Network Error, %d", static_cast<int>(reply->error()));
}

// The body of a finished reply when it passed every check, else a null array.
QByteArray takeBody(QNetworkReply* reply, qint64 cap)
{
    if (reply->error() != QNetworkReply::NoError)
        return QByteArray();
    // Only https replies carry an HTTP status. Local file replies skip this test.
    if (reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code != 200) {
            GlobalLogger::Instance().message(QtWarningMsg, "Update server answered HTTP %d", code);
            return QByteArray();
        }
    }
    // Reading one byte past the cap detects an oversize body. With a cap of 10, an 11-byte read,
    // or any byte left unread, is refused. An empty body also comes back empty, and callers treat
    // that as failure.
    const QByteArray body = reply->read(cap + 1);
    if (body.size() > cap || reply->bytesAvailable() > 0) {
        GlobalLogger::Instance().message(QtWarningMsg, "Update reply over %lld bytes refused",
                                         static_cast<long long>(cap));
        return QByteArray();
    }
    return body;
}

enum class Feed
{
    Good,
    Failed,
    // Callers differ on Unused: the app feed ignores it, while the firmware and rollback feeds
    // treat it like Failed.
    Unused, // not exactly one top-level node
};

// Reads a feed reply into the root element `rootTag`. A parse error is
// logged with `parseErrorFormat` when there is one.
Feed readFeed(QNetworkReply* reply, const char* parseErrorFormat, const char* rootTag, QDomElement& root)
{
    const QByteArray body = takeBody(reply, NetworkUpdater::kMaxFeedSize);
    // An empty, failed or oversize reply ends here as Failed.
    if (body.isEmpty())
        return Feed::Failed;
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!Utils::QDomHelpers::ParseWellFormed(body, doc, &error, &line, &column)) {
        if (parseErrorFormat) {
            const QString text = QStringLiteral("%1 (line %2, column %3)").arg(error).arg(line).arg(column);
            GlobalLogger::Instance().message(QtWarningMsg, parseErrorFormat, text.toUtf8().constData());
        }
        return Feed::Failed;
    }
    if (doc.childNodes().count() != 1)
        return Feed::Unused;
    root = doc.documentElement();
    // A well-formed document with another root tag is Failed.
    return root.tagName() == QLatin1String(rootTag) ? Feed::Good : Feed::Failed;
}

enum class Part
{
    Ignored,
    Failed,
    Waiting,
    Complete,
};

// Files one downloaded part of a bundle or image set into its map.
template <typename Map, typename Key>
Part storePart(QNetworkReply* reply, quint64 check, Map& parts, Key key)
{
    // The reply is released whatever the outcome.
    reply->deleteLater();
    if (reply->property(kCheckProperty).toULongLong() != check)
        return Part::Ignored; // an earlier check's part, or one of a check that failed already
    if (reply->error() != QNetworkReply::NoError)
        return Part::Failed;
    // startDownload puts one entry per expected part into the map, each with an empty array. A key
    // outside the map is ignored.
    auto entry = parts.find(key);
    if (entry == parts.end())
        return Part::Ignored;
    entry->second = takeBody(reply, NetworkUpdater::kMaxImageSize);
    // An empty body fails the part, so an empty array in the map always means the part has not
    // arrived yet.
    if (entry->second.isEmpty())
        return Part::Failed;
    // Complete only when every entry is filled. With four Lumora parts, the third arrival gives
    // Waiting and the fourth gives Complete.
    for (const auto& part : parts) {
        if (part.second.isEmpty())
            return Part::Waiting;
    }
    return Part::Complete;
}

} // namespace

NetworkUpdater::NetworkUpdater(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // Starting from https, this allows https targets only.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkUpdater::~NetworkUpdater() = default;

QUrl NetworkUpdater::feedUrl(const char* hostKey, const char* path) const
{
    // The feed path is appended to any path the host setting already has.
    const QString host = QSettings().value(QLatin1String(hostKey), QLatin1String(kPlaceholderHost)).toString();
    // In strict mode a malformed host yields an invalid URL, which get refuses.
    QUrl url(host, QUrl::StrictMode);
    url.setPath(url.path() + QLatin1String(path));
    return url;
}

bool NetworkUpdater::isAllowedUrl(const QUrl& url, bool allowFile)
{
    // Only absolute https URLs with a host pass. file URLs pass only when allowFile is set, and
    // every other scheme, http included, is refused.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return allowFile && url.isLocalFile();
}

bool NetworkUpdater::get(const QUrl& url, Kind kind, bool allowFile, quint64 check, uint32_t item)
{
    if (!isAllowedUrl(url, allowFile)) {
        GlobalLogger::Instance().message(QtWarningMsg, "Refused update URL %s",
                                         url.toDisplayString().toUtf8().constData());
        return false;
    }
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // The check number is stamped on the reply so its handlers can tell a stale reply.
    reply->setProperty(kCheckProperty, check);

    // Image downloads get the image cap; every feed gets the feed cap.
    const qint64 cap = (kind == Kind::LumoraPart || kind == Kind::ZephyraImage) ? kMaxImageSize : kMaxFeedSize;
    // Aborts as soon as either the bytes received or the announced total pass the cap. The abort
    // raises errorOccurred, where the flag is logged.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    // Qt emits finished after errorOccurred as well, so a failed reply also reaches its finished
    // handler below.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply, kind] { onReplyError(reply, kind); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, kind, item] {
        switch (kind) {
        case Kind::AppFeed:
            onAppUpdateReply(reply);
            break;
        case Kind::LumoraFeed:
            onLumoraFwFeedReply(reply);
            break;
        case Kind::LumoraPart:
            onLumoraFwPartReply(reply, static_cast<LumoraFwType>(item));
            break;
        case Kind::ZephyraFeed:
            onZephyraFwFeedReply(reply);
            break;
        case Kind::ZephyraImage:
            onZephyraFwImageReply(reply, static_cast<ZephyraHwType>(item));
            break;
        case Kind::Rollback:
            onZephyraRollbackReply(reply);
            break;
        }
    });
    return true;
}

void NetworkUpdater::onReplyError(QNetworkReply* reply, Kind kind)
{
    reply->deleteLater();
    logNetworkError(reply);
    if (reply->property(kTooLargeProperty).toBool())
        GlobalLogger::Instance().message(QtWarningMsg, "Update reply over its size limit aborted");
    const quint64 check = reply->property(kCheckProperty).toULongLong();
    switch (kind) {
    case Kind::AppFeed:
        onAppUpdateFailed();
        break;
    case Kind::LumoraFeed:
        // A failed Lumora feed only marks Failed and emits no signal. Errors of stale checks
        // change nothing.
        if (check == m_lumoraCheck)
            m_lumoraStatus = Failed;
        break;
    case Kind::LumoraPart:
        if (check == m_lumoraCheck)
            onLumoraFwFailed();
        break;
    case Kind::ZephyraFeed:
        if (check == m_zephyraCheck) {
            m_zephyraStatus = Failed;
            // A pending forced recheck starts now; otherwise listeners hear of the failure.
            applyZephyraRecheckRule();
        }
        break;
    case Kind::ZephyraImage:
        if (check == m_zephyraCheck)
            onZephyraFwFailed();
        break;
    case Kind::Rollback:
        // Rollback errors leave the lists as checkForZephyraRollbackFws cleared them: empty.
        break;
    }
}

// ---------------------------------------------------------------------------
// Firmware downloads

template <typename Map>
struct NetworkUpdater::Download
{
    const char* product; // in the log line
    Kind kind;           // of the part requests
    // parts, check, version and status are references to the updater's own members, so the shared
    // template code changes them directly.
    Map& parts;
    // Held by reference so storePart compares against the current counter, including a counter
    // bumped by a failure.
    const quint64& check;
    const QString& version;
    UpdateStatus& status;
    // Run on any failure: onLumoraFwFailed or onZephyraFwFailed.
    void (NetworkUpdater::*failed)();
};

NetworkUpdater::Download<NetworkUpdater::LumoraParts> NetworkUpdater::lumoraDownload()
{
    return {"Lumora", Kind::LumoraPart, m_lumoraParts, m_lumoraCheck, m_lumoraVersion, m_lumoraStatus,
            &NetworkUpdater::onLumoraFwFailed};
}

NetworkUpdater::Download<NetworkUpdater::ZephyraImages> NetworkUpdater::zephyraDownload()
{
    return {"Zephyra", Kind::ZephyraImage, m_zephyraImages, m_zephyraCheck, m_zephyraVersion, m_zephyraStatus,
            &NetworkUpdater::onZephyraFwFailed};
}

// The first loop registers every part and checks every URL before any request goes out. A missing
// or refused attribute therefore fails the whole check without sending anything.
template <typename Map>
void NetworkUpdater::startDownload(const Download<Map>& download, const QDomElement& root,
                                   const Attributes<Map>& attributes, bool allowFile)
{
    std::vector<std::pair<QUrl, typename Map::key_type>> urls;
    for (const auto& [attribute, part] : attributes) {
        download.parts.emplace(part, QByteArray());
        const QUrl url(root.attribute(attribute), QUrl::StrictMode);
        if (url.isEmpty() || !isAllowedUrl(url, allowFile)) {
            if (!url.isEmpty())
                GlobalLogger::Instance().message(QtWarningMsg, "Refused update URL %s",
                                                 url.toDisplayString().toUtf8().constData());
            (this->*download.failed)();
            return;
        }
        urls.emplace_back(url, part);
    }
    // All requests go out at once and may finish in any order; storePart waits until every part
    // has arrived.
    for (const auto& [url, part] : urls)
        get(url, download.kind, allowFile, download.check, static_cast<uint32_t>(part));
}

template <typename Map>
bool NetworkUpdater::storeDownloaded(QNetworkReply* reply, const Download<Map>& download,
                                     typename Map::key_type part)
{
    // Ignored and Waiting do nothing, and Failed runs the product's failure handler. Complete
    // logs, sets Downloaded and returns true.
    switch (storePart(reply, download.check, download.parts, part)) {
    case Part::Ignored:
    case Part::Waiting:
        return false;
    case Part::Failed:
        (this->*download.failed)();
        return false;
    case Part::Complete:
        break;
    }
    GlobalLogger::Instance().message(QtDebugMsg, "%s FW version %s found", download.product,
                                     download.version.toUtf8().constData());
    download.status = Downloaded;
    return true;
}

// ---------------------------------------------------------------------------
// Application feed

void NetworkUpdater::checkForAppUpdate()
{
    // The app feed never accepts file URLs and uses check 0, and its replies are not compared with
    // any counter.
    if (!get(feedUrl(kAppHostKey, kAppFeedPath), Kind::AppFeed, false, 0))
        onAppUpdateFailed();
}

bool NetworkUpdater::hasAppUpdate() const
{
    // An update is known only when both the version and the link are present.
    return !m_appVersion.isEmpty() && !m_appLink.isEmpty();
}

bool NetworkUpdater::readAppUpdateVersion(QString& version, QString& link)
{
    if (!hasAppUpdate())
        return false;
    version = m_appVersion;
    link = m_appLink;
    return true;
}

void NetworkUpdater::onAppUpdateReply(QNetworkReply* reply)
{
    reply->deleteLater();
    QDomElement root;
    // Unused keeps whatever was known before, while Failed clears it.
    switch (readFeed(reply, nullptr, "data", root)) {
    case Feed::Unused:
        return;
    case Feed::Failed:
        onAppUpdateFailed();
        return;
    case Feed::Good:
        break;
    }
    // A missing attribute reads as empty, so hasAppUpdate turns false, yet the signal is still
    // emitted.
    m_appVersion = root.attribute(QStringLiteral("mac_version"));
    m_appLink = root.attribute(QStringLiteral("mac_link"));
    emit sigAppUpdateStatusChanged();
}

void NetworkUpdater::onAppUpdateFailed()
{
    // Clears only when something was known, so the signal means a real change.
    if (!hasAppUpdate())
        return;
    m_appVersion.clear();
    m_appLink.clear();
    emit sigAppUpdateStatusChanged();
}

// ---------------------------------------------------------------------------
// Lumora firmware

void NetworkUpdater::checkForLumoraFw()
{
    // One Lumora check at a time: a call during Checking is dropped, and forceCheckForLumoraFw
    // retries later instead.
    if (m_lumoraStatus == Checking)
        return;
    // Bumping the counter voids every reply of the previous check that is still outstanding.
    ++m_lumoraCheck;
    // Only leaving Downloaded is announced, since only then does hasLumoraFwUpdate turn from true
    // to false.
    if (m_lumoraStatus == Downloaded) {
        m_lumoraStatus = Checking;
        m_lumoraParts.clear();
        m_lumoraVersion.clear();
        emit sigLumoraFwStatusChanged();
    }
    m_lumoraStatus = Checking;
    const bool overridden = !m_lumoraOverrideUrl.isEmpty();
    const QUrl url = overridden ? m_lumoraOverrideUrl : feedUrl(kLumoraHostKey, kLumoraFeedPath);
    // A feed file the user picked may name local files too.
    m_lumoraFromFile = overridden && url.isLocalFile();
    // The same allowFile is used for the feed and later for its parts.
    if (!get(url, Kind::LumoraFeed, m_lumoraFromFile, m_lumoraCheck))
        onLumoraFwFailed();
}

void NetworkUpdater::forceCheckForLumoraFw()
{
    if (m_lumoraStatus != Checking) {
        checkForLumoraFw();
        return;
    }
    // Polls once a second until the running check ends, then starts a new one.
    QTimer::singleShot(kForcedRetryMs, this, &NetworkUpdater::forceCheckForLumoraFw);
}

void NetworkUpdater::overrideLumoraFwUrl(QUrl url)
{
    // An empty URL returns to the configured host.
    m_lumoraOverrideUrl = std::move(url);
    forceCheckForLumoraFw();
}

bool NetworkUpdater::hasLumoraFwUpdate() const
{
    return m_lumoraStatus == Downloaded;
}

bool NetworkUpdater::readLumoraFwVersion(QString& version)
{
    if (m_lumoraStatus != Downloaded)
        return false;
    version = m_lumoraVersion;
    return true;
}

bool NetworkUpdater::readLumoraFw(LumoraParts& parts)
{
    if (m_lumoraStatus != Downloaded)
        return false;
    parts = m_lumoraParts;
    return true;
}

void NetworkUpdater::onLumoraFwFeedReply(QNetworkReply* reply)
{
    reply->deleteLater();
    // A feed of an older check is ignored.
    if (reply->property(kCheckProperty).toULongLong() != m_lumoraCheck)
        return;
    QDomElement root;
    // Any result but Good marks Failed without a signal.
    if (readFeed(reply, "Reading Lumora FW XML error %s", "data", root) != Feed::Good) {
        m_lumoraStatus = Failed;
        return;
    }

    // Maps feed attributes to parts; the "persistent" attribute names the Persist part.
    static const Attributes<LumoraParts> kParts = {
        {QStringLiteral("persistent"), LumoraFwType::Persist},
        {QStringLiteral("params"), LumoraFwType::Params},
        {QStringLiteral("firmware"), LumoraFwType::Firmware},
        {QStringLiteral("data"), LumoraFwType::Data},
    };
    // A missing version attribute leaves the version empty.
    m_lumoraVersion = root.attribute(QStringLiteral("version"));
    startDownload(lumoraDownload(), root, kParts, m_lumoraFromFile);
}

void NetworkUpdater::onLumoraFwPartReply(QNetworkReply* reply, LumoraFwType type)
{
    // The signal goes out only once all four parts are in and the status is Downloaded.
    if (storeDownloaded(reply, lumoraDownload(), type))
        emit sigLumoraFwStatusChanged();
}

void NetworkUpdater::onLumoraFwFailed()
{
    // Bumping the counter makes still-running part requests of this check ignored when they
    // finish.
    ++m_lumoraCheck;
    m_lumoraParts.clear();
    m_lumoraVersion.clear();
    m_lumoraStatus = Failed;
}

// ---------------------------------------------------------------------------
// Zephyra firmware

void NetworkUpdater::applyZephyraRecheckRule()
{
    // A recheck asked for during Checking or Downloaded runs when the check ends.
    // checkForZephyraFw then emits the status change itself.
    if (m_zephyraRecheck) {
        m_zephyraRecheck = false;
        checkForZephyraFw();
        return;
    }
    emit sigZephyraFwStatusChanged();
}

void NetworkUpdater::setZephyraFwStatus(UpdateStatus status)
{
    m_zephyraStatus = status;
    // Failed and Saved end a check; any other status is only announced.
    if (status == Failed || status == Saved)
        applyZephyraRecheckRule();
    else
        emit sigZephyraFwStatusChanged();
}

void NetworkUpdater::checkForZephyraFw()
{
    // Checking and Downloaded, which lasts until the images are saved, both mean busy. Forced
    // requests in those states set m_zephyraRecheck instead.
    if (m_zephyraStatus == Checking || m_zephyraStatus == Downloaded)
        return;
    ++m_zephyraCheck;
    // Leaving Saved clears only the memory copy; the files on disk stay until the next save
    // overwrites them.
    if (m_zephyraStatus == Saved) {
        m_zephyraImages.clear();
        m_zephyraVersion.clear();
    }
    m_zephyraStatus = Checking;
    emit sigZephyraFwStatusChanged();
    const bool overridden = !m_zephyraOverrideUrl.isEmpty();
    const QUrl url = overridden ? m_zephyraOverrideUrl : feedUrl(kZephyraHostKey, kZephyraFeedPath);
    // Any override may point at a local feed file, whatever its scheme.
    if (!get(url, Kind::ZephyraFeed, overridden, m_zephyraCheck))
        onZephyraFwFailed();
}

void NetworkUpdater::forceCheckForZephyraFw()
{
    if (m_zephyraStatus == Checking || m_zephyraStatus == Downloaded)
        m_zephyraRecheck = true;
    else
        checkForZephyraFw();
}

void NetworkUpdater::overrideZephyraFwUrl(QUrl url)
{
    m_zephyraOverrideUrl = std::move(url);
    forceCheckForZephyraFw();
}

bool NetworkUpdater::hasZephyraFwUpdate() const
{
    // An update counts only once its images are on disk.
    return m_zephyraStatus == Saved;
}

bool NetworkUpdater::readZephyraFwVersion(QString& version)
{
    if (m_zephyraStatus != Saved)
        return false;
    version = m_zephyraVersion;
    return true;
}

bool NetworkUpdater::readZephyraFw(ZephyraHwType type, QString& path)
{
    if (m_zephyraStatus != Saved)
        return false;
    // Only the path is built here; the files were found or written when Saved was reached.
    path = getZephyraDir().absoluteFilePath(getFwFileName(type));
    return true;
}

// A number for callers: 1 while busy (Checking or Downloaded), 2 Failed, 3 Saved, 0 for any other
// status.
unsigned NetworkUpdater::getZephyraFwStatus()
{
    switch (m_zephyraStatus) {
    case Checking:
    case Downloaded:
        return 1;
    case Failed:
        return 2;
    case Saved:
        return 3;
    default:
        return 0;
    }
}

void NetworkUpdater::onZephyraFwFeedReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->property(kCheckProperty).toULongLong() != m_zephyraCheck)
        return;
    QDomElement root;
    if (readFeed(reply, "Reading Zephyra FW XML error %s", "data", root) != Feed::Good) {
        onZephyraFwFailed();
        return;
    }
    m_zephyraVersion = root.attribute(QStringLiteral("version"));
    if (!isStorableVersion(m_zephyraVersion)) {
        // "fw_ver" could not hold it as it is, so it would never count as
        // saved and every check would fetch the images again.
        GlobalLogger::Instance().message(QtWarningMsg, "Zephyra FW version refused: %s",
                                         m_zephyraVersion.toUtf8().toPercentEncoding(" ").constData());
        onZephyraFwFailed();
        return;
    }
    // When the same version is already on disk, nothing is downloaded and the status goes straight
    // to Saved.
    if (isZephyraFwSaved(m_zephyraVersion)) {
        GlobalLogger::Instance().message(QtDebugMsg, "Zephyra FW version %s is already saved",
                                         m_zephyraVersion.toUtf8().constData());
        setZephyraFwStatus(Saved);
        return;
    }

    Attributes<ZephyraImages> images;
    // One feed attribute per ZephyraHwType, named by its Enumer name, which is also the stem of
    // the saved file name.
    for (ZephyraHwType type : Enumer<ZephyraHwType>::Values()) {
        QString key;
        Enumer<ZephyraHwType>::Name(key, type);
        images.emplace_back(key, type);
    }
    // Images may be local files only when the feed itself was a local file.
    startDownload(zephyraDownload(), root, images, reply->url().isLocalFile());
}

void NetworkUpdater::onZephyraFwImageReply(QNetworkReply* reply, ZephyraHwType type)
{
    // Once all images are Downloaded they are written to disk; a write failure fails the whole
    // check.
    if (storeDownloaded(reply, zephyraDownload(), type) && !saveZephyraFwFiles())
        onZephyraFwFailed();
}

void NetworkUpdater::onZephyraFwFailed()
{
    // Resets like onLumoraFwFailed, then applies the recheck rule, which notifies or starts a
    // pending recheck.
    ++m_zephyraCheck;
    m_zephyraImages.clear();
    m_zephyraVersion.clear();
    m_zephyraStatus = Failed;
    applyZephyraRecheckRule();
}

// ---------------------------------------------------------------------------
// Saved Zephyra firmware

const QDir& NetworkUpdater::getZephyraDir()
{
    // Built once and cached: a folder named by the Enumer name of DeviceType::Zephyra under the
    // app's local data location.
    if (!m_zephyraDir) {
        QString name;
        Enumer<DeviceType>::Name(name, DeviceType::Zephyra);
        const QString path =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(name);
        QDir().mkpath(path);
        m_zephyraDir = std::make_unique<QDir>(path);
    }
    return *m_zephyraDir;
}

QString NetworkUpdater::getFwFileName(ZephyraHwType type)
{
    QString key;
    Enumer<ZephyraHwType>::Name(key, type);
    return key + QStringLiteral(".bin");
}

bool NetworkUpdater::isZephyraFwSaved(const QString& version)
{
    const QDir& dir = getZephyraDir();
    // Regular files only: a folder is no image, and opening a pipe would wait.
    const auto isFile = [&dir](const QString& name) { return QFileInfo(dir.filePath(name)).isFile(); };
    QFile file(dir.filePath(QLatin1String(kVersionFileName)));
    if (!isFile(QLatin1String(kVersionFileName)) || !file.open(QIODevice::ReadOnly))
        return false;
    // The size is checked before the read and again after it, in case the file grew in between.
    if (file.size() > kMaxVersionFileSize)
        return false;
    QByteArray bytes = file.read(kMaxVersionFileSize + 1);
    if (bytes.size() > kMaxVersionFileSize)
        return false;
    // Bytes after a zero are dropped, matching isStorableVersion, which never lets a zero into a
    // stored version.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // Compared as Latin-1, the encoding saveZephyraFwFiles writes.
    if (QString::fromLatin1(bytes) != version)
        return false;
    // Every image file must exist as a regular file; their contents are not compared.
    for (ZephyraHwType type : Enumer<ZephyraHwType>::Values()) {
        if (!isFile(getFwFileName(type)))
            return false;
    }
    return true;
}

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    // The message is preset so that an empty array logs as "nothing to write".
    QString error = QStringLiteral("nothing to write");
    if (bytes.isEmpty() || !Utils::WriteWholeFile(path, bytes, &error)) {
        GlobalLogger::Instance().message(QtWarningMsg, "Saving %s failed: %s", path.toUtf8().constData(),
                                         error.toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace

bool NetworkUpdater::saveZephyraFwFiles()
{
    // Only a complete download is written.
    if (m_zephyraStatus != Downloaded)
        return false;
    const QDir& dir = getZephyraDir();
    // The version file goes first and comes back last, so a save that stops
    // part-way never names images that were not all written.
    const QString versionPath = dir.filePath(QLatin1String(kVersionFileName));
    if (QFile::exists(versionPath) && !QFile::remove(versionPath)) {
        GlobalLogger::Instance().message(QtWarningMsg, "Removing %s failed", versionPath.toUtf8().constData());
        return false;
    }
    // An image missing from the map stops the save, so the version file is not written again.
    for (ZephyraHwType type : Enumer<ZephyraHwType>::Values()) {
        const auto image = m_zephyraImages.find(type);
        if (image == m_zephyraImages.end() || !writeWhole(dir.filePath(getFwFileName(type)), image->second))
            return false;
    }
    if (!writeWhole(versionPath, m_zephyraVersion.toLatin1()))
        return false;

    // The images leave memory once saved; the version stays for readZephyraFwVersion.
    m_zephyraImages.clear();
    m_zephyraStatus = Saved;
    applyZephyraRecheckRule();
    GlobalLogger::Instance().message(QtDebugMsg, "Zephyra FW version %s is successfully saved to disk",
                                     m_zephyraVersion.toUtf8().constData());
    return true;
}

// ---------------------------------------------------------------------------
// Rollback lists

void NetworkUpdater::checkForZephyraRollbackFws(ZephyraRevision revision)
{
    // A new request voids earlier rollback replies, and the lists stay empty until this one is
    // read.
    ++m_rollbackCheck;
    m_rollbackNames.clear();
    m_rollbackLinks.clear();
    const char* path = nullptr;
    switch (revision) {
    case ZephyraRevision::Old:
        path = kOldRollbackPath;
        break;
    case ZephyraRevision::New:
        path = kNewRollbackPath;
        break;
    }
    // An unmatched revision sends nothing and leaves the lists empty.
    if (path)
        get(feedUrl(kZephyraHostKey, path), Kind::Rollback, false, m_rollbackCheck);
}

QStringList NetworkUpdater::getAvailableZephyraFwNames()
{
    return m_rollbackNames;
}

void NetworkUpdater::setZephyraRollbackIndex(int index)
{
    // An index out of range, such as -1, clears the override and so returns to the configured
    // host. The check then starts or is queued as in forceCheckForZephyraFw.
    if (index >= 0 && static_cast<size_t>(index) < m_rollbackLinks.size())
        m_zephyraOverrideUrl = m_rollbackLinks[static_cast<size_t>(index)];
    else
        m_zephyraOverrideUrl = QUrl();
    if (m_zephyraStatus == Checking || m_zephyraStatus == Downloaded)
        m_zephyraRecheck = true;
    else
        checkForZephyraFw();
}

void NetworkUpdater::onZephyraRollbackReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->property(kCheckProperty).toULongLong() != m_rollbackCheck)
        return;
    QDomElement root;
    // A failed list leaves both lists empty.
    if (readFeed(reply, "Reading Zephyra Rollback XML error %s", "firmwares", root) != Feed::Good)
        return;

    QStringList names;
    std::vector<QUrl> links;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        // Any child that is not a fw element drops the whole list, and the lists stay empty.
        if (element.isNull() || element.tagName() != QLatin1String("fw"))
            return;
        // Read tolerantly; links that do not pass isAllowedUrl are skipped below.
        const QUrl link(element.attribute(QStringLiteral("link")), QUrl::TolerantMode);
        // Each link becomes the Zephyra feed: https only.
        if (!isAllowedUrl(link, false))
            continue;
        // Names and links are appended together, so index i of each refers to the same entry, as
        // setZephyraRollbackIndex needs.
        names.append(element.attribute(QStringLiteral("version")));
        links.push_back(link);
    }
    m_rollbackNames = names;
    m_rollbackLinks = std::move(links);
}

} // namespace Platform
