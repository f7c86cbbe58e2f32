/*
 * Declares the simulated Zephyra, a Simulated device of type Zephyra that is its own
 * IZephyraDeviceMain and is neither a dongle nor firmware-only.
 */
#pragma once

#include "IDeviceImpl.h"
#include "IZephyraDeviceMain.h"

#include <atomic>

namespace Devices {

// Simulated Zephyra. The device model writes from its worker thread while the
// GUI thread reads, so every stored value is atomic.
class FakeZephyraDeviceImpl : public IDeviceImpl, public IZephyraDeviceMain
{
public:
    // Nothing to set up; every value starts from the initializers below.
    FakeZephyraDeviceImpl() = default;

    bool isValid() const override { return true; }
    DeviceCategory getCategory() const override { return DeviceCategory::Simulated; }
    DeviceType getDeviceType() const override { return DeviceType::Zephyra; }
    // Returns itself, so the device and its Zephyra interface are one object.
    IZephyraDeviceMain* getZephyraDevice() override { return this; }

    // Fixed answers: the simulation is never a dongle and never firmware-only.
    bool isDongle() const override { return false; }
    bool isFwOnly() const override { return false; }
    ZephyraHwType getHwType() const override;
    bool getVidPid(unsigned short& vid, unsigned short& pid) const override;

    bool setGameChatMix(unsigned char value) override;
    bool setVpLevel(unsigned char value) override;
    bool setEarcupBalance(unsigned char value) override;
    bool setAmpGain(unsigned char value) override;
    bool setAutoPowerOff(unsigned short seconds) override;
    bool setSidetone(bool on) override;
    bool setSidetoneLevel(unsigned char level) override;
    bool setEqIndex(unsigned char index) override;
    bool setEqBands(unsigned char eqIndex, const std::vector<DeviceData::ZephyraEqBandParams>& bands) override;

    bool loadGameChatMix(unsigned char& value) override;
    bool loadVpLevel(unsigned char& value) override;
    bool loadEarcupBalance(unsigned char& value) override;
    bool loadAmpGain(unsigned char& value) override;
    bool loadAutoPowerOff(unsigned short& seconds) override;
    bool loadSidetone(bool& on) override;
    bool loadSidetoneLevel(unsigned char& level) override;
    bool loadMaxSidetoneLevel(unsigned char& level) override;
    bool loadFwVersion(QString& version) override;
    bool loadDongleFwVersion(QString& version) override;
    bool loadPoweredOn(bool& on) override;
    bool loadEqIndex(unsigned char& index) override;
    bool loadEqBands(unsigned char eqIndex, std::vector<DeviceData::ZephyraEqBandParams>& bands) override;
    bool loadIsNewFilm(bool& isNew) override;

    bool readMicMute(bool& muted) override;
    bool readBatteryLevel(unsigned char& level) override;
    bool readEqIndex(unsigned char& index) override;
    bool readGameChatMix(unsigned char& value) override;
    bool readSidetone(bool& on) override;
    bool readSidetoneLevel(unsigned char& level) override;

    // A factory reset always fails and leaves every stored value as it was.
    bool factoryReset() override { return false; }

private:
    // These are what the loads return until a set replaces them. The balance starts at 128, the
    // same default as the model's own cache.
    std::atomic<unsigned short> m_autoPowerOff{300};
    std::atomic<unsigned char> m_gameChatMix{10};
    std::atomic<unsigned char> m_vpLevel{11};
    std::atomic<unsigned char> m_earcupBalance{128};
    std::atomic<unsigned char> m_ampGain{136};
    std::atomic<unsigned char> m_eqIndex{1};
    std::atomic<unsigned char> m_sidetoneLevel{0};
    // Const, not atomic: it never changes, so reading it from any thread needs no synchronization.
    // setSidetoneLevel and loadMaxSidetoneLevel both use it.
    const unsigned char m_maxSidetoneLevel = 25;
    std::atomic<bool> m_sidetone{false};
};

} // namespace Devices
