/*
 * Declares the QML-facing surface for the Zephyra's adjustable settings. Each Q_PROPERTY pairs a
 * getter with a change signal, and most also have a setter, so pages bind to the value and re-read
 * it when the signal fires. The mediator holds the device model by reference and exposes a
 * separate equalizer-bands model as a constant property. Shutdown time travels as the Time enum,
 * with static conversions to and from a seconds count. onModelReady and the private slots are
 * where the mediator is told of changes.
 */
#pragma once

#include "ui_models/UIZphEqBandsModel.h"

#include <QObject>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace DeviceModels {
class ZephyraDeviceModel;
}

namespace UIMediators {

// The Zephyra's adjustable settings for the pages. Values live in the device
// model; this adds the volume-limiter switch over the amplifier gain, the
// power-off steps and the equalizer file.
class UIZphSettingsMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UIModels::UIZphEqBandsModel* eqBandsModel READ getEqBandsModel CONSTANT)
    Q_PROPERTY(int gameChatMix READ getGameChatMix WRITE setGameChatMix NOTIFY gameChatMixChanged)
    Q_PROPERTY(int vpLevel READ getVpLevel WRITE setVpLevel NOTIFY vpLevelChanged)
    Q_PROPERTY(int balance READ getBalance WRITE setBalance NOTIFY balanceChanged)
    Q_PROPERTY(int currentEqIndex READ getEqIndex WRITE setEqIndex NOTIFY eqIndexChanged)
    Q_PROPERTY(int sidetoneLevel READ getSidetoneLevel WRITE setSidetoneLevel NOTIFY sidetoneLevelChanged)
    Q_PROPERTY(int maxSidetoneLevel READ getMaxSidetoneLevel NOTIFY maxSidetoneLevelChanged)
    Q_PROPERTY(bool sidetone READ getSidetone WRITE setSidetone NOTIFY sidetoneChanged)
    Q_PROPERTY(bool isInEurope READ isInEurope WRITE setIsInEurope NOTIFY isInEuropeChanged)
    Q_PROPERTY(Time shutdownTime READ getShutdownTime WRITE setShutdownTime NOTIFY shutdownTimeChanged)

public:
    // The steps are consecutive from zero, so the eleven values run from 0 to 10 with Never last;
    // Q_ENUM lets QML use the names for shutdownTime.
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

    // Amplifier gains the volume-limiter switch writes; any gain below
    // kFirstUnlimitedGain counts as limited.
    static constexpr unsigned char kLimiterOnGain = 136;
    static constexpr unsigned char kLimiterOffGain = 142;
    // Sits one above kLimiterOnGain, so 136 reads as limited and kLimiterOffGain (142) reads as
    // unlimited.
    static constexpr unsigned char kFirstUnlimitedGain = 137;

    // The model is kept as a reference, so it must outlive the mediator.
    UIZphSettingsMediator(DeviceModels::ZephyraDeviceModel& model, QObject* parent);
    ~UIZphSettingsMediator() override;

    static void RegisterType();
    // Static conversions between a Time step and a seconds count held in 16 bits.
    static uint16_t TimeToSeconds(Time time);
    static Time SecondsToTime(uint16_t seconds);

    UIModels::UIZphEqBandsModel* getEqBandsModel() const { return m_eqBandsModel; }
    int getGameChatMix() const;
    int getVpLevel() const;
    int getBalance() const;
    int getEqIndex() const;
    int getSidetoneLevel() const;
    int getMaxSidetoneLevel() const;
    bool getSidetone() const;
    bool isInEurope() const { return m_isInEurope; }
    Time getShutdownTime() const { return m_shutdownTime; }

    bool setGameChatMix(int value);
    bool setVpLevel(int value);
    bool setBalance(int value);
    bool setEqIndex(int value);
    bool setSidetoneLevel(int value);
    bool setSidetone(bool on);
    bool setIsInEurope(bool on);
    bool setShutdownTime(Time time);

    // Q_INVOKABLE so pages can call them with a URL; each reports success as a bool.
    Q_INVOKABLE bool saveEqToFile(const QUrl& file_url);
    Q_INVOKABLE bool loadEqFromFile(const QUrl& file_url);

public slots:
    void onModelReady();

signals:
    void gameChatMixChanged();
    void vpLevelChanged();
    void balanceChanged();
    void eqIndexChanged();
    void maxSidetoneLevelChanged();
    void sidetoneLevelChanged();
    void sidetoneChanged();
    void isInEuropeChanged();
    void shutdownTimeChanged();

private slots:
    void onEqIndexChanged();
    void onAmpGainChanged();
    void onAutoPowerOffChanged();
    void onEqBandChanged(uchar eq_id, size_t band_id);

private:
    DeviceModels::ZephyraDeviceModel& m_model;
    // Served by a CONSTANT property, so QML reads it once and the pointer must stay the same for
    // the mediator's life.
    UIModels::UIZphEqBandsModel* m_eqBandsModel;
    // Held here and returned directly by its getter rather than read from the model; it stays
    // Never until it is set.
    Time m_shutdownTime = Never;
    bool m_isInEurope = false;
};

} // namespace UIMediators
