#include "UIAppUpdateMediator.h"

#include "GlobalLogger.h"
#include "NetworkUpdater.h"
#include "WebPages.h"

#include <QCoreApplication>
#include <QUrl>

namespace UIMediators {

namespace {
// The link comes from the network and goes to the system's URL handler: only
// a web address is passed on.
QString WebLinkOrEmpty(const QString& link)
{
    if (link.isEmpty())
        return link;
    if (WebPages::IsOpenable(QUrl(link, QUrl::StrictMode)))
        return link;
    GlobalLogger::Instance().message(QtWarningMsg, "Application update link refused: %s", qUtf8Printable(link));
    return QString();
}
} // namespace

UIAppUpdateMediator::UIAppUpdateMediator(Platform::NetworkUpdater& updater, QObject* parent)
    : QObject(parent), m_updater(updater)
{
    connect(&m_updater, &Platform::NetworkUpdater::sigAppUpdateStatusChanged, this,
            &UIAppUpdateMediator::onUpdateStatusChanged);
    m_feedHasUpdate = m_updater.hasAppUpdate();
    updateDialogNeeded();
}

UIAppUpdateMediator::~UIAppUpdateMediator() = default;

bool UIAppUpdateMediator::hasUpdate() const
{
    return m_feedHasUpdate && m_version != QCoreApplication::applicationVersion();
}

void UIAppUpdateMediator::dialogShowed()
{
    m_dialogNeeded = false;
}

void UIAppUpdateMediator::dialogDeclineClicked() {}

void UIAppUpdateMediator::updateNotificationBadge()
{
    const bool badge = hasUpdate();
    if (badge == m_notificationBadge)
        return;
    m_notificationBadge = badge;
    emit notificationBadgeChanged();
}

void UIAppUpdateMediator::updateDialogNeeded()
{
    m_dialogNeeded = hasUpdate();
}

void UIAppUpdateMediator::onUpdateStatusChanged()
{
    const bool feedHasUpdate = m_updater.hasAppUpdate();
    QString version;
    QString link;
    if (feedHasUpdate)
        m_updater.readAppUpdateVersion(version, link);
    link = WebLinkOrEmpty(link);
    if (feedHasUpdate == m_feedHasUpdate && version == m_version && link == m_link)
        return;
    // Every binding sees no update for a moment, so a page that shows the
    // old result drops it before the new one arrives.
    m_feedHasUpdate = false;
    emit updateChanged();
    m_feedHasUpdate = feedHasUpdate;
    m_version = version;
    m_link = link;
    updateNotificationBadge();
    updateDialogNeeded();
    emit updateChanged();
}

} // namespace UIMediators
