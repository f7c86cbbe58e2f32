/*
 * Holds the parts of a firmware update that need no updater type. It turns a refusal into a log
 * line naming the headset and the failed check, and forwards the start and end of an update to the
 * application's activity. The flow template calls beginActivity after a successful start and
 * endActivity from finish.
 */
#include "FirmwareUpdateFlow.h"

#include "App.h"
#include "GlobalLogger.h"

namespace UIMediators {

namespace {

// The headset name is used only for OtherHeadset, and the status only for NotReady and
// BundleRefused.
QString RefusalText(Refusal reason, const char* headset, int status)
{
    switch (reason) {
    case Refusal::UpdateRunning:
        return QStringLiteral("an update is running");
    case Refusal::NoUpdateReady:
        return QStringLiteral("no firmware update is ready");
    case Refusal::NotRealHeadset:
        return QStringLiteral("the current headset is not a real one");
    case Refusal::OtherHeadset:
        return QStringLiteral("the current headset is not a %1").arg(QLatin1String(headset));
    case Refusal::NoSavedFirmware:
        return QStringLiteral("no saved firmware for this headset");
    case Refusal::NoDownloadedFirmware:
        return QStringLiteral("no downloaded firmware");
    case Refusal::NotMade:
        return QStringLiteral("the updater could not be made");
    case Refusal::NotReady:
        return QStringLiteral("the updater is not ready (status %1)").arg(status);
    case Refusal::BundleRefused:
        return QStringLiteral("the updater refused the bundle (status %1)").arg(status);
    case Refusal::StartRefused:
        break;
    }
    // Reached for StartRefused and for any value the switch does not list.
    return QStringLiteral("the updater refused to start");
}

} // namespace

bool FirmwareUpdateActivity::refuse(Refusal reason, int status) const
{
    GlobalLogger::Instance().message(QtWarningMsg, "%s firmware update not started: %s", m_headset,
                                     RefusalText(reason, m_headset, status).toUtf8().constData());
    return false;
}

void FirmwareUpdateActivity::beginActivity() const
{
    m_app->beginActivity();
}

void FirmwareUpdateActivity::endActivity() const
{
    m_app->endActivity();
}

} // namespace UIMediators
