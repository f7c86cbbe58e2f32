#pragma once

#include "DeviceData.h"

#include <QAbstractListModel>

#include <cstddef>
#include <vector>

namespace DeviceModels {
class ZephyraDeviceModel;
}

namespace UIModels {

// The bands of the Zephyra's current equalizer, one row each. The rows follow
// the device model: a gain written here shows only once the model reports it.
class UIZphEqBandsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int minGain READ getMinGain CONSTANT)
    Q_PROPERTY(int maxGain READ getMaxGain CONSTANT)

public:
    enum Roles
    {
        FreqRole = Qt::UserRole + 1,
        GainRole,
    };

    UIZphEqBandsModel(DeviceModels::ZephyraDeviceModel& model, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    int getMinGain() const;
    int getMaxGain() const;

    // Reloads the bands of the current equalizer.
    void reset();
    // Takes the model's gain of one band of the current equalizer.
    void updateBand(size_t band);

    Q_INVOKABLE void resetEq();

private:
    bool isRow(const QModelIndex& index) const;

    std::vector<DeviceData::ZephyraEqBandParams> m_bands;
    DeviceModels::ZephyraDeviceModel& m_model;
};

} // namespace UIModels
