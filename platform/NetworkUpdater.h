#pragma once

#include "DeviceTypes.h"
#include "lumora/LumoraFwType.h"
#include "Utils.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QDomDocument;
class QDomElement;
class QNetworkAccessManager;
class QNetworkReply;

namespace Platform {

// Which Zephyra rollback list applies to the connected headset.
enum class ZephyraRevision : uint32_t
{
    Old = 0,
    New = 1,
};

// The one object that talks to the update servers: the application feed, the
// Lumora and Zephyra firmware feeds with what they name, and the Zephyra
// rollback lists. Main thread only.
class NetworkUpdater : public QObject
{
    Q_OBJECT

public:
    enum UpdateStatus : int32_t
    {
        NotChecked = 0,
        Checking = 1,
        Failed = 2,
        Downloaded = 3, // Lumora: update ready; Zephyra: being saved
        Saved = 4,      // Zephyra only: update ready on disk
    };

    using LumoraParts = std::unordered_map<LumoraFwType, QByteArray, Utils::EnumHasher>;
    using ZephyraImages = std::unordered_map<ZephyraHwType, QByteArray, Utils::EnumHasher>;

    // Settings naming the three update hosts as base URLs ("https://host[:port]").
    static const char* const kAppHostKey;
    static const char* const kLumoraHostKey;
    static const char* const kZephyraHostKey;

    // Size caps of one reply body.
    static constexpr qint64 kMaxFeedSize = 1 << 20;
    static constexpr qint64 kMaxImageSize = 32 << 20;
    static constexpr int kDefaultTransferTimeoutMs = 30000;

    explicit NetworkUpdater(QObject* parent = nullptr);
    ~NetworkUpdater() override;

    // A transfer that moves no data for this long fails.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    void checkForAppUpdate();
    bool hasAppUpdate() const;
    bool readAppUpdateVersion(QString& version, QString& link);

    void checkForLumoraFw();
    void forceCheckForLumoraFw();
    void overrideLumoraFwUrl(QUrl url);
    bool hasLumoraFwUpdate() const;
    bool readLumoraFwVersion(QString& version);
    bool readLumoraFw(LumoraParts& parts);

    void checkForZephyraFw();
    void forceCheckForZephyraFw();
    void overrideZephyraFwUrl(QUrl url);
    void setZephyraRollbackIndex(int index);
    void setZephyraFwStatus(UpdateStatus status);
    bool hasZephyraFwUpdate() const;
    bool readZephyraFwVersion(QString& version);
    bool readZephyraFw(ZephyraHwType type, QString& path);
    unsigned getZephyraFwStatus();
    void checkForZephyraRollbackFws(ZephyraRevision revision);
    QStringList getAvailableZephyraFwNames();

    const QDir& getZephyraDir();
    static QString getFwFileName(ZephyraHwType type);
    bool isZephyraFwSaved(const QString& version);
    bool saveZephyraFwFiles();

signals:
    void sigAppUpdateStatusChanged();
    void sigLumoraFwStatusChanged();
    void sigZephyraFwStatusChanged();

private:
    enum class Kind
    {
        AppFeed,
        LumoraFeed,
        LumoraPart,
        ZephyraFeed,
        ZephyraImage,
        Rollback,
    };

    // Starts a GET whose reply is handled by the handlers of its kind; false
    // when the URL is refused before any traffic.
    bool get(const QUrl& url, Kind kind, bool allowFile, quint64 check, uint32_t item = 0);
    void onReplyError(QNetworkReply* reply, Kind kind);

    void onAppUpdateReply(QNetworkReply* reply);
    void onLumoraFwFeedReply(QNetworkReply* reply);
    void onZephyraFwFeedReply(QNetworkReply* reply);
    void onLumoraFwPartReply(QNetworkReply* reply, LumoraFwType type);
    void onZephyraFwImageReply(QNetworkReply* reply, ZephyraHwType type);
    void onZephyraRollbackReply(QNetworkReply* reply);

    // One firmware download of several parts: the Lumora parts or the
    // Zephyra images that a feed names.
    template <typename Map>
    struct Download;
    template <typename Map>
    using Attributes = std::vector<std::pair<QString, typename Map::key_type>>;
    Download<LumoraParts> lumoraDownload();
    Download<ZephyraImages> zephyraDownload();
    // Starts one GET per part, its URL read from the root's attribute; when a
    // URL is missing or refused, nothing starts and the download fails.
    template <typename Map>
    void startDownload(const Download<Map>& download, const QDomElement& root, const Attributes<Map>& attributes,
                       bool allowFile);
    // Files a part's reply; true when it completed the download.
    template <typename Map>
    bool storeDownloaded(QNetworkReply* reply, const Download<Map>& download, typename Map::key_type part);

    void onAppUpdateFailed();
    void onLumoraFwFailed();
    void onZephyraFwFailed();
    void applyZephyraRecheckRule();

    QUrl feedUrl(const char* hostKey, const char* path) const;
    // URLs a feed names: https, or file when the feed itself was a local file.
    static bool isAllowedUrl(const QUrl& url, bool allowFile);

    QNetworkAccessManager* m_network;
    QString m_appVersion;
    QString m_appLink;
    LumoraParts m_lumoraParts;
    QString m_lumoraVersion;
    UpdateStatus m_lumoraStatus = NotChecked;
    QUrl m_lumoraOverrideUrl;
    std::unique_ptr<QDir> m_zephyraDir;
    ZephyraImages m_zephyraImages;
    QString m_zephyraVersion;
    UpdateStatus m_zephyraStatus = NotChecked;
    QUrl m_zephyraOverrideUrl;
    QStringList m_rollbackNames;
    std::vector<QUrl> m_rollbackLinks;
    bool m_zephyraRecheck = false;

    // Every reply carries the check it belongs to: a late reply of an earlier
    // check never touches the current one.
    quint64 m_lumoraCheck = 0;
    quint64 m_zephyraCheck = 0;
    quint64 m_rollbackCheck = 0;
    bool m_lumoraFromFile = false;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
};

} // namespace Platform
