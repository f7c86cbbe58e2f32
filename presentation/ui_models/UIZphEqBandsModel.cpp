/*
 * Mirrors the Zephyra equalizer's bands from the device model, whose band count may change between
 * loads. reset reloads the whole list, and updateBand refreshes one gain. setData and resetEq send
 * gains to the model without touching the rows, which change only through reset or updateBand.
 */
#include "UIZphEqBandsModel.h"

#include "device_models/ZephyraDeviceModel.h"

namespace UIModels {

using DeviceModels::ZephyraDeviceModel;

UIZphEqBandsModel::UIZphEqBandsModel(ZephyraDeviceModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model)
{
}

int UIZphEqBandsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_bands.size());
}

bool UIZphEqBandsModel::isRow(const QModelIndex& index) const
{
    // Guards every row access, since the band count can be zero or change on reset.
    return index.isValid() && index.row() >= 0 && static_cast<size_t>(index.row()) < m_bands.size();
}

QVariant UIZphEqBandsModel::data(const QModelIndex& index, int role) const
{
    if (!isRow(index))
        return {};
    const auto& band = m_bands[static_cast<size_t>(index.row())];
    switch (role) {
    case FreqRole:
        return band.getFreq();
    case GainRole:
        return band.getGain();
    default:
        return {};
    }
}

bool UIZphEqBandsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != GainRole || !isRow(index))
        return false;
    bool ok = false;
    // A value that is not a number is refused and nothing is sent.
    const int gain = value.toInt(&ok);
    if (!ok)
        return false;
    // The row changes when the model reports the band.
    return m_model.setEqBandGain(static_cast<size_t>(index.row()), gain);
}

QHash<int, QByteArray> UIZphEqBandsModel::roleNames() const
{
    static const QHash<int, QByteArray> names{{FreqRole, "freqRole"}, {GainRole, "gainRole"}};
    return names;
}

int UIZphEqBandsModel::getMinGain() const
{
    return ZephyraDeviceModel::kMinEqGain;
}

int UIZphEqBandsModel::getMaxGain() const
{
    return ZephyraDeviceModel::kMaxEqGain;
}

void UIZphEqBandsModel::reset()
{
    std::vector<DeviceData::ZephyraEqBandParams> bands;
    // A failed load is treated as no bands, which empties the list.
    if (!m_model.loadEqBands(bands))
        bands.clear();
    // A different count needs a model reset so views rebuild their rows, e.g. going from 10 bands
    // to 0 resets rather than signalling changed rows.
    if (bands.size() != m_bands.size()) {
        beginResetModel();
        m_bands = std::move(bands);
        endResetModel();
        return;
    }
    m_bands = std::move(bands);
    // With an equal count the rows are kept and both roles signalled, since frequencies may differ
    // as well; an empty list signals nothing.
    if (!m_bands.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {FreqRole, GainRole});
}

void UIZphEqBandsModel::updateBand(size_t band)
{
    if (band >= m_bands.size())
        return;
    m_bands[band].setGain(m_model.getEqBandGain(band));
    const QModelIndex row = index(static_cast<int>(band));
    emit dataChanged(row, row, {GainRole});
}

void UIZphEqBandsModel::resetEq()
{
    // Sends one zero per cached row; the rows change only when the model's values are read back.
    m_model.setEqBandsGains(std::vector<int>(m_bands.size(), 0));
}

} // namespace UIModels
