/*
 * Binds the Lumora device model's mixes, sidetone, mic level, auto-shutdown and equalizer to QML.
 * Getters and setters pass through to the model, and the model's change signals are forwarded as
 * property notifications. Equalizer bands go through the owned UILmrEqBandsModel, which is
 * refreshed on preset or band changes. The shutdown time is held locally as a Time step and kept
 * matched to the model's minutes, and the equalizer can be saved to or loaded from a file of
 * per-band gains.
 */
#include "UILmrMixAmpMediator.h"

#include "EqFile.h"
#include "PowerOffSteps.h"
#include "device_models/LumoraDeviceModel.h"

#include <QtQml>

namespace UIMediators {

using DeviceModels::LumoraDeviceModel;

// The bands model is parented to this object, so Qt deletes it with the mediator.
UILmrMixAmpMediator::UILmrMixAmpMediator(LumoraDeviceModel* model, QObject* parent)
    : QObject(parent), m_model(model), m_eqBandsModel(new UIModels::UILmrEqBandsModel(model, this))
{
    // Four model signals map one to one onto property notifications; the rest go through slots
    // that filter or convert first.
    connect(m_model, &LumoraDeviceModel::sigSidetoneChanged, this, &UILmrMixAmpMediator::sidetoneChanged);
    connect(m_model, &LumoraDeviceModel::sigGameVoiceMixChanged, this, &UILmrMixAmpMediator::gameVoiceMixChanged);
    connect(m_model, &LumoraDeviceModel::sigWirelessBtMixChanged, this, &UILmrMixAmpMediator::wirelessBtMixChanged);
    connect(m_model, &LumoraDeviceModel::sigMicLevelChanged, this, &UILmrMixAmpMediator::micLevelChanged);
    connect(m_model, &LumoraDeviceModel::sigCurrentPresetChanged, this,
            &UILmrMixAmpMediator::onCurrentEqPresetChanged);
    connect(m_model, &LumoraDeviceModel::sigBandChanged, this, &UILmrMixAmpMediator::onBandChanged);
    connect(m_model, &LumoraDeviceModel::sigAutoShutdownMinutesChanged, this,
            &UILmrMixAmpMediator::onAutoShutdownMinutesChanged);
}

UILmrMixAmpMediator::~UILmrMixAmpMediator() = default;

void UILmrMixAmpMediator::RegisterType()
{
    qmlRegisterUncreatableType<UILmrMixAmpMediator>("Tessaly.Enums", 1, 0, "UILmrMixAmpMediator",
                                                    "Error - class UILmrMixAmpMediator uncreatable");
}

uint32_t UILmrMixAmpMediator::TimeToMinutes(Time time)
{
    return PowerOffSteps::Minutes(time);
}

UILmrMixAmpMediator::Time UILmrMixAmpMediator::MinutesToTime(uint32_t minutes)
{
    // The step found for the minutes is cast straight to Time, so the step order must match the
    // enum's order.
    return static_cast<Time>(PowerOffSteps::StepFor(minutes, 1));
}

bool UILmrMixAmpMediator::getSidetone() const
{
    return m_model->getSidetone();
}

int UILmrMixAmpMediator::getGameVoiceMix() const
{
    // The model's values are unsigned; the cast hands QML a signed int.
    return static_cast<int>(m_model->getGameVoiceMix());
}

int UILmrMixAmpMediator::getWirelessBtMix() const
{
    return static_cast<int>(m_model->getWirelessBtMix());
}

int UILmrMixAmpMediator::getMicLevel() const
{
    return static_cast<int>(m_model->getMicLevel());
}

bool UILmrMixAmpMediator::setSidetone(bool on)
{
    return m_model->setSidetone(on);
}

// The accessory-link client enforces the ranges of these three.
bool UILmrMixAmpMediator::setGameVoiceMix(int mix)
{
    return m_model->setGameVoiceMix(static_cast<uint32_t>(mix));
}

bool UILmrMixAmpMediator::setWirelessBtMix(int mix)
{
    return m_model->setWirelessBtMix(static_cast<uint32_t>(mix));
}

bool UILmrMixAmpMediator::setMicLevel(int level)
{
    return m_model->setMicLevel(static_cast<uint32_t>(level));
}

bool UILmrMixAmpMediator::setShutdownTime(Time time)
{
    // Re-selecting the current step returns true without writing to the model.
    if (time == m_shutdownTime)
        return true;
    // Shown at once; the model's own signal then finds the step matching.
    m_shutdownTime = time;
    emit shutdownTimeChanged();
    // The result is the model's write result; the shown step stays even if the write fails.
    return m_model->setAutoShutdownMinutes(TimeToMinutes(time));
}

void UILmrMixAmpMediator::onModelReady()
{
    emit sidetoneChanged();
    emit gameVoiceMixChanged();
    emit wirelessBtMixChanged();
    emit micLevelChanged();
    // Refreshes the bands for the preset that was already current when the model became ready.
    m_eqBandsModel->updateCurrentPreset();
    // Called directly so the shown step is matched to the model's minutes at readiness.
    onAutoShutdownMinutesChanged();
}

void UILmrMixAmpMediator::onCurrentEqPresetChanged()
{
    m_eqBandsModel->updateCurrentPreset();
}

void UILmrMixAmpMediator::onBandChanged(uint32_t preset_id, uint32_t band_id)
{
    // Only existing bands of the current preset update the view. For example, with 10 bands
    // (indices 0–9) a change to band 10 is ignored.
    if (preset_id == m_model->getCurrentEqPreset() && band_id < m_model->getEqBandsCount())
        m_eqBandsModel->updateGain(static_cast<int>(band_id));
}

void UILmrMixAmpMediator::onAutoShutdownMinutesChanged()
{
    const uint32_t minutes = m_model->getAutoShutdownMinutes();
    // When the minutes already match the shown step nothing is written, so an echo of the
    // write-back below stops here.
    if (TimeToMinutes(m_shutdownTime) == minutes)
        return;
    m_shutdownTime = MinutesToTime(minutes);
    // Minutes between steps are snapped and written back. For example, if 20 maps to Minutes_15,
    // the model is set to 15 so model and page agree.
    m_model->setAutoShutdownMinutes(TimeToMinutes(m_shutdownTime));
    emit shutdownTimeChanged();
}

bool UILmrMixAmpMediator::saveEqToFile(const QUrl& file_url)
{
    std::vector<int> gains;
    // Gains are collected in band index order, band 0 first.
    for (unsigned band = 0; band < m_model->getEqBandsCount(); ++band)
        gains.push_back(m_model->getEqBand(band));
    return EqFile::Save(file_url, gains);
}

bool UILmrMixAmpMediator::loadEqFromFile(const QUrl& file_url)
{
    std::vector<int> gains;
    // Load is given the model's band count; a false return leaves every band untouched.
    if (!EqFile::Load(file_url, m_model->getEqBandsCount(), gains))
        return false;
    // Every band is tried; the model limits each gain to the band range.
    bool written = true;
    for (unsigned band = 0; band < gains.size(); ++band)
        written = m_model->setEqBand(band, gains[band]) && written;
    return written;
}

} // namespace UIMediators
