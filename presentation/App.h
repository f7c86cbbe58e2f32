#pragma once

#include "DeviceProxy.h"
#include "DeviceTypes.h"
#include "IDeviceImpl.h"
#include "ui_mediators/UIAppUpdateMediator.h"
#include "ui_models/IUIModel.h"

#include <QApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace Platform {
class AppExtensions;
class HardwareBus;
class NetworkUpdater;
} // namespace Platform

namespace UIModels {
class UILumoraModel;
class UIModel;
class UIZephyraModel;
} // namespace UIModels

// The program's application object. It owns the platform objects, keeps the
// list of known devices (the three simulated headsets first, then every real
// one the bus announced and has not removed) and decides which one is current.
// A QApplication, not a QGuiApplication: the platform file dialog of the QML
// falls back to Qt Widgets here. Main thread only; QML reaches it as "App".
class App : public QApplication
{
    Q_OBJECT

    Q_PROPERTY(bool animationsEnabled READ areAnimationsEnabled CONSTANT)
    Q_PROPERTY(int deviceId READ getDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(UIModels::IUIModel* uiModel READ getUIModel NOTIFY uiModelChanged)
    Q_PROPERTY(UIMediators::UIAppUpdateMediator* updateMediator READ getUpdateMediator CONSTANT)

public:
    // How the platform objects that App owns are made, each at its place in
    // the construction. The program's are the platform factories; tests give
    // their own over the simulated buses.
    struct PlatformFactories
    {
        std::function<std::unique_ptr<Platform::AppExtensions>()> appExtensions;
        std::function<std::unique_ptr<Platform::HardwareBus>()> hardwareBus;
    };

    static constexpr int kBusStartDelayMs = 50;
    static constexpr int kUpdatesIntervalMs = 24 * 60 * 60 * 1000;

    App(int& argc, char** argv);
    App(int& argc, char** argv, const PlatformFactories& factories);
    ~App() override;

    int getDeviceId() const { return m_deviceId; }
    bool areAnimationsEnabled() const;

    Platform::HardwareBus* getHwBus() const { return m_hwBus.get(); }
    Platform::NetworkUpdater* getNetworkUpdater() const { return m_networkUpdater.get(); }
    UIMediators::UIAppUpdateMediator* getUpdateMediator() const { return m_updateMediator.get(); }
    // The UI model of the current device's type once it is ready; null before.
    UIModels::IUIModel* getUIModel() const { return m_currentUIModel; }
    UIModels::UIModel* getOrvixUIModel() const { return m_orvixModel.get(); }
    UIModels::UILumoraModel* getLumoraUIModel() const { return m_lumoraModel.get(); }
    UIModels::UIZephyraModel* getZephyraUIModel() const { return m_zephyraModel.get(); }
    const Devices::DeviceProxy& getDeviceProxy() const { return m_deviceProxy; }
    // Simulated devices first, then real ones in order of arrival.
    const std::vector<Devices::SharedDeviceImpl>& getDevices() const { return m_devices; }

    void beginActivity();
    void endActivity();

    // The one way a device becomes current; false (and no change) for an
    // empty pointer.
    bool setDevice(const Devices::SharedDeviceImpl& device);
    void setSimulation(DeviceType type);
    bool setOrvixSimulationDevice();

    Q_INVOKABLE void setCursor(int cursor);
    Q_INVOKABLE void restoreCursor();
    // The file as UTF-8 up to its first zero byte; empty when unreadable.
    Q_INVOKABLE QString readTextFile(QString path);
    // The first real headset of that type, else the simulated one; types
    // other than Orvix, Lumora and Zephyra do nothing.
    Q_INVOKABLE void selectDevice(int type);
    // The maker's support site or web site at `path`, or a whole link, opened
    // with the system's URL handler; only http and https are opened.
    Q_INVOKABLE bool openSupportPage(const QString& path);
    Q_INVOKABLE bool openSitePage(const QString& path);
    Q_INVOKABLE bool openLink(const QString& link);

signals:
    void showAppWindow();
    void uiModelChanged();
    void deviceIdChanged();

private slots:
    void onDeviceArrival(Devices::SharedDeviceImpl device);
    void onDeviceRemoval(Devices::SharedDeviceImpl device);
    void onModelReady();
    void onUpdatesTimeout();
    void runBus();
    void onBusStartTimeout();

private:
    void initHwBus();
    void registerResources();

    std::unique_ptr<Platform::AppExtensions> m_appExtensions;
    std::unique_ptr<Platform::NetworkUpdater> m_networkUpdater;
    std::unique_ptr<UIMediators::UIAppUpdateMediator> m_updateMediator;
    Devices::DeviceProxy m_deviceProxy;
    std::unique_ptr<UIModels::UIModel> m_orvixModel;
    std::unique_ptr<UIModels::UILumoraModel> m_lumoraModel;
    std::unique_ptr<UIModels::UIZephyraModel> m_zephyraModel;
    UIModels::IUIModel* m_currentUIModel = nullptr;
    QTimer* m_updateTimer = nullptr;
    std::vector<Devices::SharedDeviceImpl> m_devices;
    std::unique_ptr<Platform::HardwareBus> m_hwBus;
    size_t m_simulatedCount = 0;
    int32_t m_deviceId = -1;
};
