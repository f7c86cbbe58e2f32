/*
 * Mirrors the Lumora equalizer as ten fixed-frequency rows whose gains are cached in m_bands and
 * refreshed from the device model. Writes go through setGain, and preset changes go through
 * setPreset. reset, updateGain and updateCurrentPreset pull gains back from the model and emit
 * dataChanged for the gain role only.
 */
#include "UILmrEqBandsModel.h"

#include "device_models/LumoraDeviceModel.h"

#include <algorithm>

namespace UIModels {

namespace {
constexpr int kRows = 10;
constexpr int32_t kFrequencies[kRows] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr int kMinGain = -12;
constexpr int kMaxGain = 12;
} // namespace

UILmrEqBandsModel::UILmrEqBandsModel(DeviceModels::LumoraDeviceModel* model, QObject* parent)
    : QAbstractListModel(parent), m_model(model)
{
    // Reserves the model's band count, but the loop always adds one entry per kFrequencies entry,
    // so there are ten rows whatever that count is.
    m_bands.reserve(m_model->getEqBandsCount());
    for (int32_t freq : kFrequencies)
        m_bands.emplace_back(freq, 0);
}

int UILmrEqBandsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kRows;
}

QVariant UILmrEqBandsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= kRows)
        return {};
    const auto& band = m_bands[static_cast<size_t>(index.row())];
    switch (role) {
    case FreqRole:
        return band.first;
    case GainRole:
        return band.second;
    default:
        return {};
    }
}

QHash<int, QByteArray> UILmrEqBandsModel::roleNames() const
{
    static const QHash<int, QByteArray> names{{FreqRole, "freqRole"}, {GainRole, "gainRole"}};
    return names;
}

int UILmrEqBandsModel::getMinGain() const
{
    return kMinGain;
}

int UILmrEqBandsModel::getMaxGain() const
{
    return kMaxGain;
}

int UILmrEqBandsModel::getPreset() const
{
    return static_cast<int>(m_model->getCurrentEqPreset());
}

void UILmrEqBandsModel::setPreset(int preset)
{
    // Negative values are ignored, since the model takes an unsigned preset.
    if (preset >= 0)
        m_model->setCurrentEqPreset(static_cast<unsigned>(preset));
}

void UILmrEqBandsModel::setGain(int band_id, int gain)
{
    if (band_id < 0 || band_id >= kRows)
        return;
    // Held as the model will store it, so the row never shows a gain that
    // the headset cannot take.
    m_bands[static_cast<size_t>(band_id)].second = std::clamp(gain, kMinGain, kMaxGain);
    m_model->setEqBand(static_cast<unsigned>(band_id), gain);
    // Signals only this row; a requested gain of 15 shows as 12.
    emitGainChanged(band_id, band_id);
}

void UILmrEqBandsModel::resetEq()
{
    // Zeroes each band the model has; reset then reads the stored gains back rather than assuming
    // zero.
    for (unsigned band = 0; band < m_model->getEqBandsCount(); ++band)
        m_model->setEqBand(band, 0);
    reset();
}

void UILmrEqBandsModel::reset()
{
    // Only bands present in both the model and the cache are read; rows beyond that keep their
    // gain, yet all ten rows are signalled.
    const size_t count = std::min<size_t>(m_model->getEqBandsCount(), m_bands.size());
    for (size_t band = 0; band < count; ++band)
        m_bands[band].second = m_model->getEqBand(static_cast<unsigned>(band));
    emitGainChanged(0, kRows - 1);
}

void UILmrEqBandsModel::updateGain(int band)
{
    if (band < 0 || band >= kRows)
        return;
    const int gain = m_model->getEqBand(static_cast<unsigned>(band));
    auto& held = m_bands[static_cast<size_t>(band)].second;
    // Repeated reports of the same gain emit nothing.
    if (held == gain)
        return;
    held = gain;
    emitGainChanged(band, band);
}

void UILmrEqBandsModel::updateCurrentPreset()
{
    // Gains first, then presetChanged, so a page reacting to the signal finds the rows already
    // refreshed.
    reset();
    emit presetChanged();
}

void UILmrEqBandsModel::emitGainChanged(int firstRow, int lastRow)
{
    emit dataChanged(index(firstRow), index(lastRow), {GainRole});
}

} // namespace UIModels
