/*
 * Declares the two Zephyra device implementations behind IDeviceImpl and IZephyraDeviceMain. Both
 * keep a reference to the shared HID client, own a transport over it, and fix identity, hardware
 * type and the dongle flag at construction; isFwOnly tells them apart. The full device hides its
 * cache, lock and custom equalizers in Impl. The firmware-only one answers from one version string
 * and fails every other operation.
 */
#pragma once

#include "IDeviceImpl.h"
#include "IZephyraDeviceMain.h"

#include <QString>

#include <memory>

namespace Platform {
class ZephyraHidApiClient;
}

namespace Devices {

class ZephyraTransport;

// A real Zephyra headset or dongle. The constructor reads the headset's
// settings once; load... answers from that cache, read... asks the headset
// and refreshes the cache, set... writes and caches what the headset took.
// Called from the device model's worker and from the GUI thread at once.
class ZephyraDeviceImpl : public IDeviceImpl, public IZephyraDeviceMain
{
public:
    // Blocks for every settings read before returning; check isValid, since after a failed read
    // every load method returns false.
    ZephyraDeviceImpl(Platform::ZephyraHidApiClient& client, unsigned short vid, unsigned short pid,
                      ZephyraHwType hwType, bool dongle);
    // Defined in the source, where Impl is complete, so the unique_ptr can delete it.
    ~ZephyraDeviceImpl() override;

    bool isValid() const override;
    DeviceCategory getCategory() const override { return DeviceCategory::Hardware; }
    DeviceType getDeviceType() const override { return DeviceType::Zephyra; }
    // Returns this, so callers reach the Zephyra interface without a cast.
    IZephyraDeviceMain* getZephyraDevice() override { return this; }

    bool isDongle() const override;
    bool isFwOnly() const override { return false; }
    ZephyraHwType getHwType() const override;
    // Always true; the ids are those passed to the constructor.
    bool getVidPid(unsigned short& vid, unsigned short& pid) const override;

    // Each returns the transfer's result and caches the value only on success.
    bool setGameChatMix(unsigned char value) override;
    bool setVpLevel(unsigned char value) override;
    bool setEarcupBalance(unsigned char value) override;
    bool setAmpGain(unsigned char value) override;
    bool setAutoPowerOff(unsigned short seconds) override;
    bool setSidetone(bool on) override;
    bool setSidetoneLevel(unsigned char level) override;
    bool setEqIndex(unsigned char index) override;
    // eqIndex must be 7..10, the equalizer must already be cached by loadEqBands or the
    // constructor, and bands must match its count; only frequency and gain are changed.
    bool setEqBands(unsigned char eqIndex, const std::vector<DeviceData::ZephyraEqBandParams>& bands) override;

    // These answer from the cache without traffic, and all fail unless the constructor's reads
    // succeeded.
    bool loadGameChatMix(unsigned char& value) override;
    bool loadVpLevel(unsigned char& value) override;
    bool loadEarcupBalance(unsigned char& value) override;
    bool loadAmpGain(unsigned char& value) override;
    bool loadAutoPowerOff(unsigned short& seconds) override;
    bool loadSidetone(bool& on) override;
    bool loadSidetoneLevel(unsigned char& level) override;
    bool loadMaxSidetoneLevel(unsigned char& level) override;
    // Neither version load takes the lock, because both strings are only written during
    // construction.
    bool loadFwVersion(QString& version) override;
    bool loadDongleFwVersion(QString& version) override;
    bool loadPoweredOn(bool& on) override;
    bool loadEqIndex(unsigned char& index) override;
    // The one load that may cost a transfer: the equalizer is read on first use and then cached.
    bool loadEqBands(unsigned char eqIndex, std::vector<DeviceData::ZephyraEqBandParams>& bands) override;
    bool loadIsNewFilm(bool& isNew) override;

    // These always ask the headset; the last four also refresh the cache on success.
    bool readMicMute(bool& muted) override;
    bool readBatteryLevel(unsigned char& level) override;
    bool readEqIndex(unsigned char& index) override;
    bool readGameChatMix(unsigned char& value) override;
    bool readSidetone(bool& on) override;
    bool readSidetoneLevel(unsigned char& level) override;

    // Leaves the cache untouched.
    bool factoryReset() override;

    // Defined only in the source file; d owns the single instance.
    class Impl;

private:
    std::unique_ptr<Impl> d;
};

// A headset or dongle that answers only the firmware-version query, for
// instance one waiting for a firmware update: identity, version and factory
// reset; every other operation fails without traffic.
class ZephyraFwOnlyDeviceImpl : public IDeviceImpl, public IZephyraDeviceMain
{
public:
    // Reads the firmware version twice; isValid is true only if both reads succeed.
    ZephyraFwOnlyDeviceImpl(Platform::ZephyraHidApiClient& client, unsigned short vid, unsigned short pid,
                            ZephyraHwType hwType, bool dongle);
    ~ZephyraFwOnlyDeviceImpl() override;

    bool isValid() const override { return m_valid; }
    DeviceCategory getCategory() const override { return DeviceCategory::Hardware; }
    DeviceType getDeviceType() const override { return DeviceType::Zephyra; }
    IZephyraDeviceMain* getZephyraDevice() override { return this; }

    bool isDongle() const override { return m_dongle; }
    bool isFwOnly() const override { return true; }
    ZephyraHwType getHwType() const override { return m_hwType; }
    bool getVidPid(unsigned short& vid, unsigned short& pid) const override;

    // Every stub below fails at once, with no transfer.
    bool setGameChatMix(unsigned char) override { return false; }
    bool setVpLevel(unsigned char) override { return false; }
    bool setEarcupBalance(unsigned char) override { return false; }
    bool setAmpGain(unsigned char) override { return false; }
    bool setAutoPowerOff(unsigned short) override { return false; }
    bool setSidetone(bool) override { return false; }
    bool setSidetoneLevel(unsigned char) override { return false; }
    bool setEqIndex(unsigned char) override { return false; }
    bool setEqBands(unsigned char, const std::vector<DeviceData::ZephyraEqBandParams>&) override { return false; }

    bool loadGameChatMix(unsigned char&) override { return false; }
    bool loadVpLevel(unsigned char&) override { return false; }
    bool loadEarcupBalance(unsigned char&) override { return false; }
    bool loadAmpGain(unsigned char&) override { return false; }
    bool loadAutoPowerOff(unsigned short&) override { return false; }
    bool loadSidetone(bool&) override { return false; }
    bool loadSidetoneLevel(unsigned char&) override { return false; }
    bool loadMaxSidetoneLevel(unsigned char&) override { return false; }
    // On a valid device one of these two succeeds, chosen by m_dongle.
    bool loadFwVersion(QString& version) override;
    bool loadDongleFwVersion(QString& version) override;
    bool loadPoweredOn(bool&) override { return false; }
    bool loadEqIndex(unsigned char&) override { return false; }
    bool loadEqBands(unsigned char, std::vector<DeviceData::ZephyraEqBandParams>&) override { return false; }
    bool loadIsNewFilm(bool&) override { return false; }

    bool readMicMute(bool&) override { return false; }
    bool readBatteryLevel(unsigned char&) override { return false; }
    bool readEqIndex(unsigned char&) override { return false; }
    bool readGameChatMix(unsigned char&) override { return false; }
    bool readSidetone(bool&) override { return false; }
    bool readSidetoneLevel(unsigned char&) override { return false; }

    bool factoryReset() override;

private:
    // Only a reference is held, so the client must outlive this object.
    Platform::ZephyraHidApiClient& m_client;
    std::unique_ptr<ZephyraTransport> m_transport;
    // Holds the version of the headset or, when m_dongle is set, of the dongle.
    QString m_fwVersion;
    const unsigned short m_vid;
    const unsigned short m_pid;
    const ZephyraHwType m_hwType;
    const bool m_dongle;
    bool m_valid = false;
};

} // namespace Devices
