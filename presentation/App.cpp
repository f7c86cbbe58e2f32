/*
 * Runs the application object. The constructor builds the update services and three UI models,
 * lists the three simulated headsets first, registers the head mesh and fonts, hooks the bus and
 * starts a daily update timer. The bus starts from the event loop. Its queued arrivals and
 * removals append or erase real devices and choose the current one through setDevice. A short wait
 * after the start falls back to the simulated Zephyra when no real headset is listed. Each model's
 * readiness makes App publish the model of the current device's type.
 */
#include "App.h"

#include "AppExtensions.h"
#include "Footprint.h"
#include "GlobalLogger.h"
#include "HardwareBus.h"
#include "NetworkUpdater.h"
#include "fake/FakeDeviceImpl.h"
#include "fake/FakeLumoraDeviceImpl.h"
#include "fake/FakeZephyraDeviceImpl.h"
#include "ui_models/UILumoraModel.h"
#include "ui_models/UIModel.h"
#include "ui_models/UIZephyraModel.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QTimer>

#include <algorithm>

namespace {

// A bundled font file and the family name it must answer to.
struct AppFont
{
    const char* path;
    const char* family; // the name the QML asks for
};

const AppFont kFonts[] = {
    {":/fonts/MicrogrammaExtDMed.TTF", "MicrogrammaExtDMed"},
    {":/fonts/GothamBook.OTF", "Gotham Book"},
};

} // namespace

// m_updateMediator takes *m_networkUpdater in the init list; this works because m_networkUpdater
// is declared, and so built, before it.
App::App(int& argc, char** argv, const PlatformFactories& factories)
    : QApplication(argc, argv),
      m_appExtensions(factories.appExtensions()),
      m_networkUpdater(std::make_unique<Platform::NetworkUpdater>()),
      m_updateMediator(std::make_unique<UIMediators::UIAppUpdateMediator>(*m_networkUpdater, nullptr))
{
    Footprint::TuneSceneGraph();
    m_orvixModel = std::make_unique<UIModels::UIModel>(&m_deviceProxy, this, this);
    m_lumoraModel = std::make_unique<UIModels::UILumoraModel>(&m_deviceProxy, this, this);
    m_zephyraModel = std::make_unique<UIModels::UIZephyraModel>(&m_deviceProxy, this, this);
    m_updateTimer = new QTimer(this);
    m_currentUIModel = nullptr;
    m_devices = {std::make_shared<Devices::FakeDeviceImpl>(), std::make_shared<Devices::FakeLumoraDeviceImpl>(),
                 std::make_shared<Devices::FakeZephyraDeviceImpl>()};
    m_hwBus = factories.hardwareBus();
    // Three here: every index below this count is a simulated headset and every index from it on
    // is a real one. selectDevice, onDeviceRemoval and onUpdatesTimeout rely on that split.
    m_simulatedCount = m_devices.size();
    m_deviceId = -1;

    registerResources();
    initHwBus();
    for (UIModels::IUIModel* model : std::initializer_list<UIModels::IUIModel*>{
             m_orvixModel.get(), m_lumoraModel.get(), m_zephyraModel.get()})
        connect(model, &UIModels::IUIModel::modelReady, this, &App::onModelReady);

    connect(m_appExtensions.get(), &Platform::AppExtensions::sigOpenWindow, this, &App::showAppWindow);
    m_appExtensions->listen(true);

    // kUpdatesIntervalMs is 24 h, so app and firmware checks repeat daily after the one made just
    // below.
    m_updateTimer->setInterval(kUpdatesIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, &App::onUpdatesTimeout);
    m_updateTimer->start();
    m_networkUpdater->checkForAppUpdate();
}

App::~App()
{
    // Models go first, while the proxy and devices they were given still exist; then the proxy
    // drops its device before the list releases the shared pointers.
    m_orvixModel.reset();
    m_lumoraModel.reset();
    m_zephyraModel.reset();
    m_currentUIModel = nullptr;
    m_deviceProxy.resetImpl();
    m_devices.clear();
    // Cut from the bus before it is destroyed, so nothing it emits while tearing down is queued to
    // this App.
    disconnect(m_hwBus.get(), nullptr, this, nullptr);
    m_hwBus.reset();
}

void App::registerResources()
{
    // The 3-D head's mesh lies beside the program, not inside it: in the
    // installed data folder, else where the build puts it. Without it the
    // head scene stays empty.
    const QDir programDir(applicationDirPath());
    bool modelsFound = false;
    // Tried in order; the first file that exists and registers wins, so an installed copy takes
    // precedence over the build tree's.
    for (const char* candidate : {"../share/quarnel/models.rcc", "../Resources/models.rcc"}) {
        const QString models = QDir::cleanPath(programDir.filePath(QString::fromLatin1(candidate)));
        if (QFile::exists(models) && QResource::registerResource(models)) {
            GlobalLogger::Instance().message(QtInfoMsg, "Resources registered from %s", qPrintable(models));
            modelsFound = true;
            break;
        }
    }
    if (!modelsFound)
        GlobalLogger::Instance().message(QtWarningMsg, "models.rcc not found; the 3-D head stays empty");

    // The QML asks for the families by these names; fonts that carry another
    // family name are mapped onto them.
    for (const AppFont& font : kFonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(font.path));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            GlobalLogger::Instance().message(QtWarningMsg, "Font %s could not be added", font.path);
            continue;
        }
        const QString wanted = QString::fromLatin1(font.family);
        // Substitution happens only when the file's family differs; requests for the wanted name
        // then fall back to the file's first family.
        if (!families.contains(wanted))
            QFont::insertSubstitution(wanted, families.first());
    }
}

void App::initHwBus()
{
    // Queued, so bus events raised on other threads are handled on App's thread, one at a time, in
    // the order they were posted.
    connect(m_hwBus.get(), &Platform::HardwareBus::deviceArrived, this, &App::onDeviceArrival, Qt::QueuedConnection);
    connect(m_hwBus.get(), &Platform::HardwareBus::deviceRemoved, this, &App::onDeviceRemoval, Qt::QueuedConnection);
    // The bus starts from the event loop, kBusStartDelayMs (50 ms) after it begins, not inside the
    // constructor.
    QTimer::singleShot(kBusStartDelayMs, this, &App::runBus);
}

bool App::areAnimationsEnabled() const
{
    return m_appExtensions->areAnimationsEnabled();
}

void App::beginActivity()
{
    m_appExtensions->beginActivity();
}

void App::endActivity()
{
    m_appExtensions->endActivity();
}

bool App::setDevice(const Devices::SharedDeviceImpl& device)
{
    if (!m_deviceProxy.setDevice(device))
        return false;
    // The id is cut to its low 32 bits and read as signed: 3000000000 becomes -1294967296.
    m_deviceId = static_cast<int32_t>(static_cast<uint32_t>(device->getInstanceId()));
    emit deviceIdChanged();
    return true;
}

void App::setSimulation(DeviceType type)
{
    // Only the simulated entries are scanned; if more than one has the type, each is set in turn
    // and the last stays current.
    for (size_t i = 0; i < m_simulatedCount; ++i) {
        if (m_devices[i]->getDeviceType() == type)
            setDevice(m_devices[i]);
    }
}

bool App::setOrvixSimulationDevice()
{
    return setDevice(m_devices.front());
}

void App::setCursor(int cursor)
{
    // Only the shapes a cursor can be made of without a picture.
    if (cursor < 0 || cursor > Qt::LastCursor)
        return;
    // Pushes onto Qt's override-cursor stack, so each call needs one restoreCursor to undo it.
    setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(cursor)));
}

void App::restoreCursor()
{
    restoreOverrideCursor();
}

QString App::readTextFile(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    // For example, the bytes a, b, zero, c give "ab"; a file with no zero byte is kept whole.
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    return QString::fromUtf8(data);
}

void App::selectDevice(int type)
{
    if (type < static_cast<int>(DeviceType::Orvix) || type > static_cast<int>(DeviceType::Zephyra))
        return;
    const auto wanted = static_cast<DeviceType>(type);
    // The search starts after the simulated entries, so only real headsets match; with none of
    // that type, the simulated one is chosen.
    const auto real = std::find_if(m_devices.begin() + static_cast<std::ptrdiff_t>(m_simulatedCount), m_devices.end(),
                                   [wanted](const Devices::SharedDeviceImpl& device) {
                                       return device->getDeviceType() == wanted;
                                   });
    if (real != m_devices.end())
        setDevice(*real);
    else
        setSimulation(wanted);
}

void App::onDeviceArrival(Devices::SharedDeviceImpl device)
{
    GlobalLogger::Instance().message(QtDebugMsg, "onDeviceArrival");
    if (!device)
        return;
    const DeviceType type = device->getDeviceType();
    // A firmware check runs only when no update for that model is already known.
    if (type == DeviceType::Lumora && !m_networkUpdater->hasLumoraFwUpdate())
        m_networkUpdater->checkForLumoraFw();
    else if (type == DeviceType::Zephyra && !m_networkUpdater->hasZephyraFwUpdate())
        m_networkUpdater->checkForZephyraFw();

    m_devices.push_back(device);
    // Current hardware is never displaced; a current device of any other category gives way to the
    // newcomer.
    if (m_deviceProxy.getCategory() == Devices::DeviceCategory::Hardware)
        return; // a real headset stays current; the new one is only listed
    setDevice(device);
}

void App::onDeviceRemoval(Devices::SharedDeviceImpl device)
{
    GlobalLogger::Instance().message(QtDebugMsg, "onDeviceRemoval");
    if (!device)
        return;
    // Searched among real entries only, so a simulated headset is never erased.
    const auto listed = std::find(m_devices.begin() + static_cast<std::ptrdiff_t>(m_simulatedCount), m_devices.end(),
                                  device);
    // The simulated headset of the same model, even when another real one is listed.
    if (m_deviceProxy.getInstanceId() == device->getInstanceId())
        setSimulation(device->getDeviceType());
    if (listed != m_devices.end())
        m_devices.erase(listed);
}

void App::onModelReady()
{
    UIModels::IUIModel* model = nullptr;
    switch (m_deviceProxy.getDeviceType()) {
    case DeviceType::Orvix:
        model = m_orvixModel.get();
        break;
    case DeviceType::Lumora:
        model = m_lumoraModel.get();
        break;
    case DeviceType::Zephyra:
        model = m_zephyraModel.get();
        break;
    default:
        break;
    }
    // Readiness reported again for the same type changes nothing and emits no signal.
    if (model == m_currentUIModel)
        return;
    m_currentUIModel = model;
    emit uiModelChanged();
}

void App::onUpdatesTimeout()
{
    m_networkUpdater->checkForAppUpdate();
    // One firmware check per real headset, so two Lumoras ask twice; simulated ones never ask.
    for (size_t i = m_simulatedCount; i < m_devices.size(); ++i) {
        const DeviceType type = m_devices[i]->getDeviceType();
        if (type == DeviceType::Zephyra)
            m_networkUpdater->checkForZephyraFw();
        else if (type == DeviceType::Lumora)
            m_networkUpdater->checkForLumoraFw();
    }
}

void App::runBus()
{
    m_hwBus->runBus();
    // A second wait of the same length, so queued arrivals can be handled before the fallback
    // check.
    QTimer::singleShot(kBusStartDelayMs, this, &App::onBusStartTimeout);
}

void App::onBusStartTimeout()
{
    // Any real headset still listed keeps the fallback off; one that arrived and was already
    // removed does not.
    if (m_devices.size() != m_simulatedCount)
        return;
    GlobalLogger::Instance().message(QtDebugMsg, "Device not found, using simulation.");
    setSimulation(DeviceType::Zephyra);
}
