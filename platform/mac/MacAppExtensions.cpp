/*
 * Provides desktop extensions whose activity holds a logind sleep:idle inhibitor. The first
 * beginActivity asks logind's Manager for an Inhibit lock over the system bus and keeps the
 * returned descriptor. Nested calls only count, and the endActivity that brings the count back to
 * zero drops the descriptor. Animations are always reported as enabled.
 */
#include "MacAppExtensions.h"

#include "GlobalLogger.h"
#include "PlatformFactories.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace Platform {

namespace {

const char* const kLogindService = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kLogindManager = "org.freedesktop.login1.Manager";
// logind answers at once; a hung one must not hold the window for long.
constexpr int kInhibitTimeoutMs = 3000;

} // namespace

MacAppExtensions::MacAppExtensions() = default;

MacAppExtensions::MacAppExtensions(const QString& key, const QDBusConnection& systemBus)
    : AppExtensions(key), m_systemBus(std::make_unique<QDBusConnection>(systemBus))
{
}

MacAppExtensions::~MacAppExtensions() = default;

bool MacAppExtensions::areAnimationsEnabled() const
{
    return true;
}

QDBusConnection MacAppExtensions::systemBus()
{
    if (!m_systemBus)
        m_systemBus = std::make_unique<QDBusConnection>(QDBusConnection::systemBus());
    return *m_systemBus;
}

void MacAppExtensions::beginActivity()
{
    // The count rises before any work, so a failed Inhibit still counts and the matching
    // endActivity stays balanced. For example, begin, begin, end, end takes one inhibitor and
    // drops it on the second end.
    if (m_activityCount++ != 0)
        return;
    QDBusConnection bus = systemBus();
    if (!bus.isConnected()) {
        GlobalLogger::Instance().message(QtWarningMsg, "No system bus: the computer may sleep during the activity");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kLogindService),
                                                       QString::fromLatin1(kLogindPath),
                                                       QString::fromLatin1(kLogindManager), QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode. The block mode holds off sleep and idle until every
    // copy of the returned descriptor is closed.
    call << QStringLiteral("sleep:idle") << QStringLiteral("Quarnel") << QStringLiteral("important job")
         << QStringLiteral("block");
    // QDBus::Block waits without running the event loop, for at most kInhibitTimeoutMs.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kInhibitTimeoutMs);
    // Both checks are needed because a reply can be valid yet carry an invalid descriptor.
    if (!reply.isValid() || !reply.value().isValid()) {
        GlobalLogger::Instance().message(QtWarningMsg, "No sleep inhibitor: %s",
                                         qPrintable(reply.error().message()));
        return;
    }
    m_activity = reply.value();
    GlobalLogger::Instance().message(QtDebugMsg, "Sleep inhibitor taken");
}

void MacAppExtensions::endActivity()
{
    // An end with the count already at zero is ignored, so the unsigned count never wraps.
    if (m_activityCount == 0 || --m_activityCount != 0)
        return;
    if (m_activity.isValid()) {
        m_activity = QDBusUnixFileDescriptor();
        GlobalLogger::Instance().message(QtDebugMsg, "Sleep inhibitor released");
    }
}

std::unique_ptr<AppExtensions> CreateAppExtensions()
{
    return std::make_unique<MacAppExtensions>();
}

} // namespace Platform
