/*
 * Declares the Lumora settings mediator. It has read-write QML properties backed by the device
 * model, a constant equalizer bands model, and static conversions between Time steps and minutes.
 */
#pragma once

#include "ui_models/UILmrEqBandsModel.h"

#include <QObject>
#include <QUrl>

#include <cstdint>

namespace DeviceModels {
class LumoraDeviceModel;
}

namespace UIMediators {

// The Lumora's adjustable settings for the pages: mixes, sidetone, mic level,
// shutdown steps, the current preset's bands and the equalizer file.
class UILmrMixAmpMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UIModels::UILmrEqBandsModel* eqBandsModel READ getEqBandsModel CONSTANT)
    Q_PROPERTY(bool sidetone READ getSidetone WRITE setSidetone NOTIFY sidetoneChanged)
    Q_PROPERTY(int gameVoiceMix READ getGameVoiceMix WRITE setGameVoiceMix NOTIFY gameVoiceMixChanged)
    Q_PROPERTY(int wirelessBtMix READ getWirelessBtMix WRITE setWirelessBtMix NOTIFY wirelessBtMixChanged)
    Q_PROPERTY(Time shutdownTime READ getShutdownTime WRITE setShutdownTime NOTIFY shutdownTimeChanged)
    Q_PROPERTY(int micLevel READ getMicLevel WRITE setMicLevel NOTIFY micLevelChanged)

public:
    // Shutdown steps in rising order from 0; MinutesToTime casts a step index straight to this
    // enum.
    enum Time
    {
        Minutes_5 = 0,
        Minutes_10,
        Minutes_15,
        Minutes_30,
        Minutes_45,
        Hours_1,
        Hours_1_5,
        Hours_2,
        Hours_4,
        Hours_6,
        Never,
    };
    Q_ENUM(Time)

    UILmrMixAmpMediator(DeviceModels::LumoraDeviceModel* model, QObject* parent);
    ~UILmrMixAmpMediator() override;

    static void RegisterType();
    // Both use PowerOffSteps, and MinutesToTime snaps to a step, so
    // TimeToMinutes(MinutesToTime(m)) can differ from m.
    static uint32_t TimeToMinutes(Time time);
    static Time MinutesToTime(uint32_t minutes);

    // The pointer is set in the constructor and never replaced, hence CONSTANT.
    UIModels::UILmrEqBandsModel* getEqBandsModel() const { return m_eqBandsModel; }
    bool getSidetone() const;
    int getGameVoiceMix() const;
    int getWirelessBtMix() const;
    int getMicLevel() const;
    Time getShutdownTime() const { return m_shutdownTime; }

    bool setSidetone(bool on);
    bool setGameVoiceMix(int mix);
    bool setWirelessBtMix(int mix);
    bool setMicLevel(int level);
    // The first four return the model's write result; setShutdownTime returns true at once for an
    // unchanged step.
    bool setShutdownTime(Time time);

    // Both return false when the file step fails; loading also returns false if any band write
    // fails.
    Q_INVOKABLE bool saveEqToFile(const QUrl& file_url);
    Q_INVOKABLE bool loadEqFromFile(const QUrl& file_url);

public slots:
    // Call once the device model is ready; it republishes every property and syncs the shutdown
    // step.
    void onModelReady();

signals:
    void sidetoneChanged();
    void gameVoiceMixChanged();
    void wirelessBtMixChanged();
    void shutdownTimeChanged();
    void micLevelChanged();

private slots:
    void onCurrentEqPresetChanged();
    void onBandChanged(uint32_t preset_id, uint32_t band_id);
    void onAutoShutdownMinutesChanged();

private:
    DeviceModels::LumoraDeviceModel* m_model;
    UIModels::UILmrEqBandsModel* m_eqBandsModel;
    // Holds Never until onModelReady matches it to the model's minutes.
    Time m_shutdownTime = Never;
};

} // namespace UIMediators
