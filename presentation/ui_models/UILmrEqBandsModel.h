#pragma once

#include <QAbstractListModel>

#include <utility>
#include <vector>

namespace DeviceModels {
class LumoraDeviceModel;
}

namespace UIModels {

// The ten bands of the Lumora's current preset. The frequencies are fixed;
// the gains follow the device model.
class UILmrEqBandsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int minGain READ getMinGain CONSTANT)
    Q_PROPERTY(int maxGain READ getMaxGain CONSTANT)
    Q_PROPERTY(int preset READ getPreset WRITE setPreset NOTIFY presetChanged)

public:
    enum Roles
    {
        FreqRole = Qt::UserRole,
        GainRole,
    };

    UILmrEqBandsModel(DeviceModels::LumoraDeviceModel* model, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int getMinGain() const;
    int getMaxGain() const;
    int getPreset() const;
    // The row update comes through the device model's preset signal.
    void setPreset(int preset);

    Q_INVOKABLE void setGain(int band_id, int gain);
    Q_INVOKABLE void resetEq();

    // Retakes every gain of the current preset.
    void reset();
    // Takes one band's gain; signals the row only when it changed.
    void updateGain(int band);
    void updateCurrentPreset();

signals:
    void presetChanged();

private:
    void emitGainChanged(int firstRow, int lastRow);

    std::vector<std::pair<int32_t, int32_t>> m_bands;
    DeviceModels::LumoraDeviceModel* m_model;
};

} // namespace UIModels
