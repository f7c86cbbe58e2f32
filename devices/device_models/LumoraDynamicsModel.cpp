/*
 * Tracks the proxy's current device and, while it is a Lumora, reads mic mute and battery level
 * each time the device reports new dynamic values. onDeviceReady attaches the dynamics callback
 * and onDeviceLost detaches it before dropping the device, so m_main is set only while a callback
 * is attached.
 */
#include "device_models/LumoraDynamicsModel.h"

#include "DeviceProxy.h"
#include "ILumoraDeviceMain.h"

namespace DeviceModels {

LumoraDynamicsModel::LumoraDynamicsModel(Devices::DeviceProxy* proxy)
    : QObject(nullptr), m_proxy(proxy), m_device(proxy->getDevice()), m_main(m_device->getLumoraDevice())
{
    // Only a Lumora is held.
    if (!m_main)
        m_device.reset();
    connect(m_proxy, &Devices::DeviceProxy::deviceReady, this, &LumoraDynamicsModel::onDeviceReady);
    connect(m_proxy, &Devices::DeviceProxy::deviceLost, this, &LumoraDynamicsModel::onDeviceLost);
}

// Connections with this model as context end with it.
LumoraDynamicsModel::~LumoraDynamicsModel() = default;

void LumoraDynamicsModel::onDeviceReady()
{
    m_device = m_proxy->getDevice();
    m_main = m_device->getLumoraDevice();
    if (!m_main) {
        m_device.reset();
        return;
    }
    // The model is the callback's owner key, the same pointer onDeviceLost passes to detach it.
    m_main->connectDynamicsUpdatedCallback(this, [this] { onDynamicsUpdated(); });
    emit deviceReady();
}

void LumoraDynamicsModel::onDeviceLost()
{
    if (m_main)
        m_main->disconnectDynamicsUpdatedCallback(this);
    m_device.reset();
    m_main = nullptr;
}

void LumoraDynamicsModel::onDynamicsUpdated()
{
    // A queued update may still arrive after the device was switched away.
    if (!m_main)
        return;
    // Each read fills a local copy seeded from the cache; the cache changes only when the read
    // succeeds.
    bool muted = m_micMuted;
    if (m_main->readMicMute(muted)) {
        m_micMuted = muted;
        emit sigMicMuteUpdated();
    }
    unsigned level = m_batteryLevel;
    if (m_main && m_main->readBatteryLevel(level)) {
        m_batteryLevel = level;
        emit sigBatteryLevelUpdated();
    }
}

} // namespace DeviceModels
