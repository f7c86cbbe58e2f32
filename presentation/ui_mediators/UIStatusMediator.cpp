/*
 * Mirrors the dynamics model's status readings into cached values that QML reads as properties,
 * and forwards the status bar's button commands to the device model or head mediator. Each
 * dynamics signal lands in a matching slot. The slot reads the model, converts the value for
 * display where needed, and passes it through update, which emits only on a real change.
 * onDynamicsModelReady refreshes most values at once, and onModelReady refreshes the sound mode.
 */
#include "ui_mediators/UIStatusMediator.h"

#include "Enumer.h"
#include "Utils.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"
#include "ui_mediators/UIHeadMediator.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace UIMediators {

namespace {

// The headset's own battery figure reads low; the page scales it up.
constexpr double kBatteryScale = 1.2;
// Levels below this are shown as 0, so with 5, a reading of 3 shows as 0 and a reading of 5 shows
// as 5.
constexpr unsigned kMinShownMicLevel = 5;

} // namespace

UIStatusMediator::UIStatusMediator(DeviceModels::DeviceModel* model, UIHeadMediator* head, QObject* parent)
    : QObject(parent), m_model(model), m_dynamics(model->getDynamics()), m_head(head)
{
    // Without this, QML could take ownership of the object and delete it while C++ still holds it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    using Dyn = DeviceModels::DeviceDynamicsModel;
    connect(m_dynamics, &Dyn::sigStatus3dUpdated, this, &UIStatusMediator::onStatus3dUpdated);
    connect(m_dynamics, &Dyn::sigMicLevelUpdated, this, &UIStatusMediator::onMicLevelUpdated);
    connect(m_dynamics, &Dyn::sigMicMuteUpdated, this, &UIStatusMediator::onMicMuteUpdated);
    connect(m_dynamics, &Dyn::sigBatteryPercentageUpdated, this, &UIStatusMediator::onBatteryPercentageUpdated);
    connect(m_dynamics, &Dyn::sigReadingBatteryUpdated, this, &UIStatusMediator::onReadingBatteryUpdated);
    connect(m_dynamics, &Dyn::deviceReady, this, &UIStatusMediator::onDynamicsModelReady);
}

void UIStatusMediator::RegisterType()
{
    qmlRegisterUncreatableType<UIMediators::UIStatusMediator>("Tessaly.Enums", 1, 0, "UIStatusMediator",
                                                              "Error - class UIStatusMediator uncreatable");
}

template <typename T>
void UIStatusMediator::update(T& copy, T value, void (UIStatusMediator::*signal)())
{
    // Comparing first keeps repeated identical readings from emitting signals and triggering
    // redundant QML binding updates.
    if (copy == value)
        return;
    copy = value;
    (this->*signal)();
}

unsigned UIStatusMediator::ShownMicLevel(unsigned level)
{
    return level < kMinShownMicLevel ? 0 : level;
}

unsigned UIStatusMediator::ShownBatteryPercentage(double percent)
{
    const double scaled = std::ceil(percent * kBatteryScale);
    // Also catches a NaN, which fails every comparison.
    if (!(scaled > 0))
        return 0;
    return unsigned(std::min(scaled, 100.0));
}

void UIStatusMediator::onStatus3dUpdated()
{
    update(m_status3D, unsigned(m_dynamics->getStatus3D()), &UIStatusMediator::status3dChanged);
}

void UIStatusMediator::onMicLevelUpdated()
{
    update(m_micLevel, ShownMicLevel(m_dynamics->getMicLevel()), &UIStatusMediator::micLevelChanged);
}

void UIStatusMediator::onMicMuteUpdated()
{
    update(m_micMute, m_dynamics->isMicMuted(), &UIStatusMediator::micMuteChanged);
}

void UIStatusMediator::onBatteryPercentageUpdated()
{
    update(m_batteryPercentage, ShownBatteryPercentage(m_dynamics->getBatteryPercentage()),
           &UIStatusMediator::batteryPercentageChanged);
}

void UIStatusMediator::onReadingBatteryUpdated()
{
    update(m_readingBattery, m_dynamics->isReadingBattery(), &UIStatusMediator::readingBatteryChanged);
}

// Pulls the current readings and head-tracking availability in one pass, so the page is filled
// before any individual update signal arrives.
void UIStatusMediator::onDynamicsModelReady()
{
    onStatus3dUpdated();
    onMicLevelUpdated();
    onBatteryPercentageUpdated();
    onMicMuteUpdated();
    update(m_hasHeadtracking, m_dynamics->isHeadtrackingAvailable(), &UIStatusMediator::hasHeadtrackingChanged);
}

void UIStatusMediator::onModelReady()
{
    // The model is handed the current mode. Whatever mode holds after the call is stored, but only
    // when the model says sound mode is available, so the shown mode keeps its old value
    // otherwise.
    DeviceData::SoundMode mode = m_soundMode;
    const bool available = m_model->isSoundModeAvailable(mode);
    update(m_soundModeAvailable, available, &UIStatusMediator::soundModeAvailableChanged);
    if (available)
        update(m_soundMode, mode, &UIStatusMediator::soundModeChanged);
}

void UIStatusMediator::onSoundModeChanged()
{
    onModelReady();
}

QString UIStatusMediator::getSoundMode() const
{
    return Enumer<DeviceData::SoundMode>::TranslationOrDefault(m_soundMode, Utils::GetDummyQString());
}

bool UIStatusMediator::isChargingDisabled()
{
    return m_dynamics->isChargingDisabled();
}

bool UIStatusMediator::switch3dMode()
{
    return m_model->rotate3dMode();
}

bool UIStatusMediator::centralize()
{
    return m_head->centralize();
}

bool UIStatusMediator::switchSoundMode()
{
    return m_model->rotateSoundMode();
}

} // namespace UIMediators
