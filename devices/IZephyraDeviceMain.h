/*
 * Pure interface that a Zephyra device class implements and hands out through getZephyraDevice.
 * Unlike the Orvix interface it has no defaults, so an implementer must define every operation.
 * The const queries describe the hardware itself: whether it is a dongle or firmware-only, its
 * hardware type and its ids. All other operations return a bool for success. Setters take the new
 * value, while load and read calls return their values through reference arguments.
 */
#pragma once

#include "DeviceData.h"
#include "DeviceTypes.h"

#include <QString>

#include <vector>

namespace Devices {

// Model interface of the Zephyra headset or dongle.
class IZephyraDeviceMain
{
public:
    virtual ~IZephyraDeviceMain() = default;

    virtual bool isDongle() const = 0;
    virtual bool isFwOnly() const = 0;
    virtual ZephyraHwType getHwType() const = 0;
    virtual bool getVidPid(unsigned short& vid, unsigned short& pid) const = 0;

    virtual bool setGameChatMix(unsigned char) = 0;
    virtual bool setVpLevel(unsigned char) = 0;
    virtual bool setEarcupBalance(unsigned char) = 0;
    virtual bool setAmpGain(unsigned char) = 0;
    // Auto power-off is given in seconds as an unsigned short, both here and in loadAutoPowerOff,
    // where the level setters use unsigned char.
    virtual bool setAutoPowerOff(unsigned short seconds) = 0;
    virtual bool setSidetone(bool) = 0;
    virtual bool setSidetoneLevel(unsigned char) = 0;
    virtual bool setEqIndex(unsigned char) = 0;
    virtual bool setEqBands(unsigned char eqIndex, const std::vector<DeviceData::ZephyraEqBandParams>& bands) = 0;

    virtual bool loadGameChatMix(unsigned char&) = 0;
    virtual bool loadVpLevel(unsigned char&) = 0;
    virtual bool loadEarcupBalance(unsigned char&) = 0;
    virtual bool loadAmpGain(unsigned char&) = 0;
    virtual bool loadAutoPowerOff(unsigned short&) = 0;
    virtual bool loadSidetone(bool&) = 0;
    virtual bool loadSidetoneLevel(unsigned char&) = 0;
    virtual bool loadMaxSidetoneLevel(unsigned char&) = 0;
    virtual bool loadFwVersion(QString&) = 0;
    virtual bool loadDongleFwVersion(QString&) = 0;
    virtual bool loadPoweredOn(bool&) = 0;
    virtual bool loadEqIndex(unsigned char&) = 0;
    // Fills bands for the preset named by eqIndex, the same pairing that setEqBands writes.
    virtual bool loadEqBands(unsigned char eqIndex, std::vector<DeviceData::ZephyraEqBandParams>& bands) = 0;
    virtual bool loadIsNewFilm(bool&) = 0;

    virtual bool readMicMute(bool&) = 0;
    virtual bool readBatteryLevel(unsigned char&) = 0;
    virtual bool readEqIndex(unsigned char&) = 0;
    virtual bool readGameChatMix(unsigned char&) = 0;
    virtual bool readSidetone(bool&) = 0;
    virtual bool readSidetoneLevel(unsigned char&) = 0;

    virtual bool factoryReset() = 0;
};

} // namespace Devices
