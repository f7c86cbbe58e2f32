#pragma once

#include <QObject>
#include <QString>

namespace Platform {
class NetworkUpdater;
}

namespace UIMediators {

// Whether the application feed offers another version of this program, and
// whether the pages still have to offer it once in a dialog.
class UIAppUpdateMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY updateChanged)
    Q_PROPERTY(bool notificationBadge READ notificationBadge NOTIFY notificationBadgeChanged)
    Q_PROPERTY(QString updateVersion READ getUpdateVersion NOTIFY updateChanged)
    Q_PROPERTY(QString updateLink READ getUpdateLink NOTIFY updateChanged)

public:
    UIAppUpdateMediator(Platform::NetworkUpdater& updater, QObject* parent);
    ~UIAppUpdateMediator() override;

    bool hasUpdate() const;
    bool notificationBadge() const { return m_notificationBadge; }
    QString getUpdateVersion() const { return m_version; }
    // Only an http or https link is offered to the system's URL handler.
    QString getUpdateLink() const { return m_link; }

    Q_INVOKABLE bool isDialogNeeded() const { return m_dialogNeeded; }
    Q_INVOKABLE void dialogShowed();
    Q_INVOKABLE void dialogDeclineClicked();

    void updateNotificationBadge();
    void updateDialogNeeded();

signals:
    void updateChanged();
    void notificationBadgeChanged();

private slots:
    void onUpdateStatusChanged();

private:
    Platform::NetworkUpdater& m_updater;
    QString m_version;
    QString m_link;
    bool m_feedHasUpdate = false;
    bool m_dialogNeeded = false;
    bool m_notificationBadge = false;
};

} // namespace UIMediators
