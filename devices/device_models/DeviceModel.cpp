/*
 * Keeps the Orvix's one-time values and turns user commands into device calls. onDeviceReady
 * rebinds the device, loads personalization, sound mode, firmware versions and the Wnx flag, then
 * emits deviceReady. onDeviceLost drops the handle, after which commands that reach the device
 * fail. Changing values live in the owned DeviceDynamicsModel, which listens to the same proxy.
 */
#include "device_models/DeviceModel.h"

#include "DeviceProxy.h"
#include "IDeviceMain.h"
#include "device_models/DeviceDynamicsModel.h"

namespace DeviceModels {

namespace {

// The entry after `current` in table order, wrapping; the first entry when
// `current` is not in the table.
template <typename T>
T NextInTable(T current)
{
    const QVector<T>& values = Enumer<T>::Values();
    if (values.isEmpty())
        return current;
    // Example with three entries: the last one, at index 2, gives (2 + 1) % 3 = 0, the first
    // entry. An empty table returns current unchanged.
    const int index = values.indexOf(current);
    return index < 0 ? values.first() : values.at((index + 1) % values.size());
}

} // namespace

DeviceModel::DeviceModel(Devices::DeviceProxy* proxy)
    : QObject(nullptr), m_proxy(proxy), m_device(proxy->getDevice()),
      m_main(m_device ? m_device->getOrvixDevice() : nullptr),
      m_dynamics(std::make_unique<DeviceDynamicsModel>(proxy))
{
    connect(m_proxy, &Devices::DeviceProxy::deviceReady, this, &DeviceModel::onDeviceReady);
    connect(m_proxy, &Devices::DeviceProxy::deviceLost, this, &DeviceModel::onDeviceLost);
}

DeviceModel::~DeviceModel()
{
    // The dynamics model goes first, stopping its polls before this model releases its device
    // handle.
    m_dynamics.reset();
    m_device.reset();
}

DeviceDynamicsModel* DeviceModel::getDynamics() const
{
    return m_dynamics.get();
}

void DeviceModel::onDeviceReady()
{
    m_device = m_proxy->getDevice();
    m_main = m_device ? m_device->getOrvixDevice() : nullptr;
    if (!m_main) {
        m_device.reset();
        return;
    }
    // The load results are ignored; each call fills its members directly.
    m_main->loadPersonalizationSettings(m_personalization);
    m_main->loadSoundMode(m_soundMode, m_soundModeAvailable);
    m_main->loadFwVersions(m_alc4042FwVersion, m_gd32FwVersion, m_wnx7000FwVersion);
    m_main->loadWnxValid(m_wnxValid);
    emit deviceReady();
}

void DeviceModel::onDeviceLost()
{
    m_device.reset();
    m_main = nullptr;
}

DeviceData::PersonalizationSettings DeviceModel::getPersonalizationSettings() const
{
    return m_personalization;
}

bool DeviceModel::setPersonalizationSettings(const DeviceData::PersonalizationSettings& s)
{
    // Equal settings succeed without a device and emit nothing.
    if (s == m_personalization)
        return true;
    if (!m_main)
        return false;
    const DeviceData::PersonalizationSettings previous = m_personalization;
    m_personalization = s;
    emit sigPersonalizationSettingsChanged();
    // A failed write emits the signal a second time, with the previous settings restored.
    if (m_main->setPersonalizationSettings(s))
        return true;
    m_personalization = previous;
    emit sigPersonalizationSettingsChanged();
    return false;
}

bool DeviceModel::setEqProfile(DeviceData::EqProfile profile)
{
    if (!m_main || !Enumer<DeviceData::EqProfile>::IsValid(profile) || !m_main->setEqProfile(profile))
        return false;
    // Reads the profile back, so the dynamics cache and its signal follow the change.
    m_dynamics->forceEqPoll();
    return true;
}

void DeviceModel::getFwVersion(unsigned& alc4042, unsigned& gd32, unsigned& wnx7000) const
{
    alc4042 = m_alc4042FwVersion;
    gd32 = m_gd32FwVersion;
    wnx7000 = m_wnx7000FwVersion;
}

bool DeviceModel::isWnxValid() const
{
    return m_wnxValid;
}

bool DeviceModel::isSoundModeAvailable(DeviceData::SoundMode& mode) const
{
    if (!m_soundModeAvailable)
        return false;
    mode = m_soundMode;
    return true;
}

bool DeviceModel::rotate3dMode()
{
    if (!m_main)
        return false;
    // Starts from the dynamics cache. For example, with a wnx7000 version of 24, which is below
    // 25, a next value of On is skipped in favour of the entry after it.
    DeviceData::Status3D next = NextInTable(m_dynamics->getStatus3D());
    if (next == DeviceData::Status3D::On && m_wnx7000FwVersion < Min3dOnWnx7000Version)
        next = NextInTable(next);
    return m_main->set3dStatus(next);
}

bool DeviceModel::rotateSoundMode()
{
    if (!m_main || !m_soundModeAvailable)
        return false;
    return m_main->setSoundMode(NextInTable(m_soundMode));
}

bool DeviceModel::centralize()
{
    return m_main && m_main->centralize();
}

} // namespace DeviceModels
