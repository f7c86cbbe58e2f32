/*
 * Exposes the headset's audio settings, equalizer and auto power-off to QML by forwarding to a
 * device model held by reference. Setters only write to the model and emit nothing; the model's
 * change signals, connected in the constructor, drive the notify signals. onModelReady re-emits
 * every property, resets the EQ bands model and normalises the power-off time to one of the page's
 * steps. EQ files store only band gains, and a load replaces every gain of the current EQ.
 */
#include "UIZphSettingsMediator.h"

#include "EqFile.h"
#include "PowerOffSteps.h"
#include "device_models/ZephyraDeviceModel.h"
#include "ui_models/UIZphEqBandsModel.h"

#include <QtQml>

namespace UIMediators {

using DeviceModels::ZephyraDeviceModel;

namespace {
constexpr uint32_t kSecondsPerMinute = 60;

// Keeps the low eight bits, so 300 becomes 44 and -1 becomes 255; callers are expected to pass
// values already in byte range.
unsigned char LowByte(int value)
{
    return static_cast<unsigned char>(value & 0xFF);
}
} // namespace

UIZphSettingsMediator::UIZphSettingsMediator(ZephyraDeviceModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_eqBandsModel(new UIModels::UIZphEqBandsModel(model, this))
{
    // The model's signals go straight to this object's notify signals, so QML re-reads the getters
    // from the model.
    connect(&m_model, &ZephyraDeviceModel::sigGameChatMixChanged, this, &UIZphSettingsMediator::gameChatMixChanged);
    connect(&m_model, &ZephyraDeviceModel::sigVpLevelChanged, this, &UIZphSettingsMediator::vpLevelChanged);
    connect(&m_model, &ZephyraDeviceModel::sigEarcupBalanceChanged, this, &UIZphSettingsMediator::balanceChanged);
    connect(&m_model, &ZephyraDeviceModel::sigSidetoneLevelChanged, this,
            &UIZphSettingsMediator::sidetoneLevelChanged);
    connect(&m_model, &ZephyraDeviceModel::sigSidetoneChanged, this, &UIZphSettingsMediator::sidetoneChanged);
    connect(&m_model, &ZephyraDeviceModel::sigCurrentEqIndexChanged, this, &UIZphSettingsMediator::onEqIndexChanged);
    connect(&m_model, &ZephyraDeviceModel::sigAmpGainChanged, this, &UIZphSettingsMediator::onAmpGainChanged);
    connect(&m_model, &ZephyraDeviceModel::sigAutoPowerOffChanged, this,
            &UIZphSettingsMediator::onAutoPowerOffChanged);
    connect(&m_model, &ZephyraDeviceModel::sigEqBandChanged, this, &UIZphSettingsMediator::onEqBandChanged);
}

UIZphSettingsMediator::~UIZphSettingsMediator() = default;

void UIZphSettingsMediator::RegisterType()
{
    qmlRegisterUncreatableType<UIZphSettingsMediator>("Tessaly.Enums", 1, 0, "UIZphSettingsMediator",
                                                      "Error - class UIZphSettingsMediator uncreatable");
}

// Converts a step to seconds through its minute count; the result is truncated to 16 bits.
uint16_t UIZphSettingsMediator::TimeToSeconds(Time time)
{
    return static_cast<uint16_t>(PowerOffSteps::Minutes(time) * kSecondsPerMinute);
}

// Turns seconds from the headset into the matching step, using 60 seconds per minute.
UIZphSettingsMediator::Time UIZphSettingsMediator::SecondsToTime(uint16_t seconds)
{
    return static_cast<Time>(PowerOffSteps::StepFor(seconds, kSecondsPerMinute));
}

int UIZphSettingsMediator::getGameChatMix() const
{
    return m_model.getGameChatMix();
}

int UIZphSettingsMediator::getVpLevel() const
{
    return m_model.getVpLevel();
}

int UIZphSettingsMediator::getBalance() const
{
    return m_model.getEarcupBalance();
}

int UIZphSettingsMediator::getEqIndex() const
{
    return m_model.getCurrentEqIndex();
}

int UIZphSettingsMediator::getSidetoneLevel() const
{
    return m_model.getSidetoneLevel();
}

int UIZphSettingsMediator::getMaxSidetoneLevel() const
{
    return m_model.getMaxSidetoneLevel();
}

bool UIZphSettingsMediator::getSidetone() const
{
    return m_model.isSidetoneOn();
}

// Returns the model's result; the property changes only once the model emits its change signal.
bool UIZphSettingsMediator::setGameChatMix(int value)
{
    return m_model.setGameChatMix(LowByte(value));
}

bool UIZphSettingsMediator::setVpLevel(int value)
{
    return m_model.setVpLevel(LowByte(value));
}

bool UIZphSettingsMediator::setBalance(int value)
{
    return m_model.setEarcupBalance(LowByte(value));
}

bool UIZphSettingsMediator::setEqIndex(int value)
{
    return m_model.setCurrentEqIndex(LowByte(value));
}

bool UIZphSettingsMediator::setSidetoneLevel(int value)
{
    return m_model.setSidetoneLevel(LowByte(value));
}

bool UIZphSettingsMediator::setSidetone(bool on)
{
    return m_model.setSidetone(on);
}

bool UIZphSettingsMediator::setIsInEurope(bool on)
{
    // The flag follows when the model reports the new gain.
    return m_model.setAmpGain(on ? kLimiterOnGain : kLimiterOffGain);
}

// Choosing the step already shown counts as success and sends nothing to the headset.
bool UIZphSettingsMediator::setShutdownTime(Time time)
{
    if (time == m_shutdownTime)
        return true;
    // The step follows when the model reports the new seconds.
    return m_model.setAutoPowerOff(TimeToSeconds(time));
}

void UIZphSettingsMediator::onModelReady()
{
    emit gameChatMixChanged();
    emit vpLevelChanged();
    emit balanceChanged();
    emit maxSidetoneLevelChanged();
    emit sidetoneLevelChanged();
    emit sidetoneChanged();
    m_eqBandsModel->reset();
    emit eqIndexChanged();
    // Gains below the first unlimited gain mean the limiter is on, which is shown as the Europe
    // setting.
    m_isInEurope = m_model.getAmpGain() < kFirstUnlimitedGain;
    emit isInEuropeChanged();
    onAutoPowerOffChanged();
}

void UIZphSettingsMediator::onEqIndexChanged()
{
    m_eqBandsModel->reset();
    emit eqIndexChanged();
}

void UIZphSettingsMediator::onAmpGainChanged()
{
    m_isInEurope = m_model.getAmpGain() < kFirstUnlimitedGain;
    emit isInEuropeChanged();
}

void UIZphSettingsMediator::onAutoPowerOffChanged()
{
    // An unchanged value, including the echo of this method's own write-back, returns here without
    // a signal.
    const uint16_t seconds = m_model.getAutoPowerOff();
    if (TimeToSeconds(m_shutdownTime) == seconds)
        return;
    // The step is taken before the write-back, whose own change signal then
    // finds it matching.
    m_shutdownTime = SecondsToTime(seconds);
    m_model.setAutoPowerOff(TimeToSeconds(m_shutdownTime));
    emit shutdownTimeChanged();
}

// Edits to bands of an EQ that is not shown are ignored; a switch of EQ resets the whole bands
// model instead.
void UIZphSettingsMediator::onEqBandChanged(uchar eq_id, size_t band_id)
{
    if (eq_id == m_model.getCurrentEqIndex())
        m_eqBandsModel->updateBand(band_id);
}

bool UIZphSettingsMediator::saveEqToFile(const QUrl& file_url)
{
    // The bands are read before the file is touched, so a failed read leaves
    // the user's old file as it was.
    std::vector<DeviceData::ZephyraEqBandParams> bands;
    if (!m_model.loadEqBands(bands))
        return false;
    // Only the gain of each band is written to the file.
    std::vector<int> gains;
    gains.reserve(bands.size());
    for (const auto& band : bands)
        gains.push_back(band.getGain());
    return EqFile::Save(file_url, gains);
}

bool UIZphSettingsMediator::loadEqFromFile(const QUrl& file_url)
{
    // The bands are read only to learn how many gains the file must supply.
    std::vector<DeviceData::ZephyraEqBandParams> bands;
    if (!m_model.loadEqBands(bands))
        return false;
    std::vector<int> gains;
    if (!EqFile::Load(file_url, bands.size(), gains))
        return false;
    // The model takes the list whole or not at all (a gain outside -12..12
    // refuses it).
    return m_model.setEqBandsGains(gains);
}

} // namespace UIMediators
