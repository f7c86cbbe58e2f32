// The UI models over the program's application object: which one App
// publishes, and the order in which a model announces a new device.
#include "App.h"
#include "AppTesting.h"
#include "HidSim.h"
#include "SimulatedPlatform.h"
#include "UsbSim.h"
#include "ZephyraSim.h"
#include "ui_models/UILumoraModel.h"
#include "ui_models/UIModel.h"
#include "ui_models/UIZephyraModel.h"

#include <QQmlEngine>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using UIModels::IUIModel;

// qWaitFor returns as soon as its condition holds, so this value only decides how long a broken
// run hangs before the EXPECT in waitForUIModel reports it.
constexpr int kWaitMs = 30000; // a failure bound only

// Builds a fresh App on the simulated platform for each test and records into one log, in delivery
// order, the category and ready signals of all three models, the Orvix record signal, one
// mediator's refresh and App's own page switch, so a test can compare whole sequences.
class ReadyChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both simulated buses are singletons that outlive a test, so they are cleared before the
        // App starts looking for devices; otherwise a headset plugged by an earlier test would be
        // found at start-up.
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
        app = std::make_unique<App>(Testing::TestArgumentCount(), Testing::TestArguments(), platform.factories());
        // The first test indexes its expected types by position in this list, so the order orvix,
        // lumora, zephyra must stay as it is.
        models = {{"orvix", app->getOrvixUIModel()},
                  {"lumora", app->getLumoraUIModel()},
                  {"zephyra", app->getZephyraUIModel()}};
        for (const auto& named : models) {
            // The name is copied out of the pair because the lambda below outlives this loop
            // iteration and must not hold a reference into it.
            const std::string name = named.first;
            IUIModel* model = named.second;
            // The lambda reads the category when the signal fires, so the entry shows the value
            // after the change, for example "zephyra.categoryChanged 1".
            QObject::connect(model, &IUIModel::categoryChanged, [this, name, model] {
                log.push_back(name + ".categoryChanged " + std::to_string(model->getCategory()));
            });
            QObject::connect(model, &IUIModel::modelReady, [this, name] { log.push_back(name + ".modelReady"); });
        }
        QObject::connect(app->getOrvixUIModel(), &UIModels::UIModel::wnxValidChanged,
                         [this] { log.push_back("orvix.wnxValidChanged"); });
        // One mediator that announces its own refresh.
        QObject::connect(app->getZephyraUIModel()->getFwMediator(), &UIMediators::UIZphFwMediator::modelReady,
                         [this] { log.push_back("zephyra.fwMediator refreshed"); });
        QObject::connect(app.get(), &App::uiModelChanged, [this] {
            IUIModel* current = app->getUIModel();
            // The model's type is logged as its number, or "null" when App publishes no model, so
            // "App.uiModelChanged 3" means the published model reported type 3.
            log.push_back("App.uiModelChanged " + (current ? std::to_string(current->getType()) : std::string("null")));
        });
    }

    void TearDown() override
    {
        // This is SetUp in reverse: the App and everything it parented go first, and the buses are
        // cleared only afterwards.
        app.reset();
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
    }

    // Until App publishes the model of that type and category; what was
    // logged on the way, and the log emptied.
    std::vector<std::string> waitForUIModel(IUIModel::Type type, IUIModel::Category category)
    {
        // qWaitFor keeps the event loop running while it polls, so queued signals are delivered,
        // and logged, during the wait itself.
        const bool reached = QTest::qWaitFor(
            [&] {
                IUIModel* current = app->getUIModel();
                return current && current->getType() == type && current->getCategory() == category;
            },
            kWaitMs);
        // An EXPECT rather than an ASSERT, so that on timeout the partial log is still returned
        // and the caller's comparison shows what did happen.
        EXPECT_TRUE(reached) << "type " << type << ", category " << category;
        std::vector<std::string> seen;
        // Swapping empties the log, so each call returns only what was logged since the previous
        // call.
        seen.swap(log);
        return seen;
    }

    Testing::SimulatedPlatform platform;
    std::unique_ptr<App> app;
    // Raw pointers to models whose parent is the App, as the second test checks, so they are valid
    // only while app lives.
    std::vector<std::pair<std::string, IUIModel*>> models;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(ReadyChainTest, EachDeviceChangeReachesItsModelInOrderAndSwitchesThePage)
{
    // Before any device: no page, and every model reads Stub.
    EXPECT_EQ(app->getUIModel(), nullptr);
    // The same answer through the Qt property system as through the getter.
    EXPECT_EQ(app->property("uiModel").value<IUIModel*>(), nullptr);
    const int types[] = {IUIModel::Orvix, IUIModel::Lumora, IUIModel::Zephyra};
    for (size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].second->property("type").toInt(), types[i]) << models[i].first;
        EXPECT_EQ(models[i].second->property("category").toInt(), IUIModel::Stub) << models[i].first;
    }

    // App hears modelReady before this log does: it connected first.
    // No headset: the simulated Zephyra.
    EXPECT_EQ(waitForUIModel(IUIModel::Zephyra, IUIModel::Software),
              (Log{"zephyra.fwMediator refreshed", "zephyra.categoryChanged 1", "App.uiModelChanged 3",
                    "zephyra.modelReady"}));
    // The published property points at the very Zephyra model object, not at another object of the
    // same type.
    EXPECT_EQ(app->property("uiModel").value<IUIModel*>(), app->getZephyraUIModel());

    // The Orvix announces its DSP records between its category and ready.
    app->selectDevice(static_cast<int>(DeviceType::Orvix));
    EXPECT_EQ(waitForUIModel(IUIModel::Orvix, IUIModel::Software),
              (Log{"orvix.categoryChanged 1", "orvix.wnxValidChanged", "App.uiModelChanged 1", "orvix.modelReady"}));

    // A real headset arriving.
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{0x4B1A});
    EXPECT_EQ(waitForUIModel(IUIModel::Zephyra, IUIModel::Hardware),
              (Log{"zephyra.fwMediator refreshed", "zephyra.categoryChanged 2", "App.uiModelChanged 3",
                    "zephyra.modelReady"}));
    // The category is the same for every model once the real headset is in, whatever the model's
    // type.
    for (const auto& named : models)
        EXPECT_EQ(named.second->getCategory(), IUIModel::Hardware) << named.first; // whatever the model

    // A ready model of another type, or the current one again, changes nothing.
    emit app->getLumoraUIModel()->modelReady();
    emit app->getZephyraUIModel()->modelReady();
    // No wait ran since the previous one, so the log holds just these two entries, with no page
    // switch from App.
    EXPECT_EQ(log, (Log{"lumora.modelReady", "zephyra.modelReady"}));
    EXPECT_EQ(app->getUIModel(), app->getZephyraUIModel());
}

TEST_F(ReadyChainTest, TheModelsBelongToTheProgramAndPublishTheirMediators)
{
    struct Property
    {
        IUIModel* model;
        const char* name;
        QObject* expected;
    };
    UIModels::UIModel* orvix = app->getOrvixUIModel();
    UIModels::UILumoraModel* lumora = app->getLumoraUIModel();
    UIModels::UIZephyraModel* zephyra = app->getZephyraUIModel();
    const Property properties[] = {
        {orvix, "personalizationMediator", orvix->getPersonalizationMediator()},
        {orvix, "headMediator", orvix->getHeadMediator()},
        {orvix, "statusMediator", orvix->getStatusMediator()},
        {orvix, "firmwareMediator", orvix->getFwMediator()},
        {lumora, "mixAmpMediator", lumora->getMixAmpMediator()},
        {lumora, "statusMediator", lumora->getStatusMediator()},
        {lumora, "firmwareMediator", lumora->getFwMediator()},
        {zephyra, "statusMediator", zephyra->getStatusMediator()},
        {zephyra, "settingsMediator", zephyra->getSettingsMediator()},
        {zephyra, "fwMediator", zephyra->getFwMediator()},
    };
    for (const Property& p : properties) {
        // ASSERT here because a null getter result would also match a missing property's null
        // value and pass the check below for the wrong reason.
        ASSERT_NE(p.expected, nullptr) << p.name;
        EXPECT_EQ(p.model->property(p.name).value<QObject*>(), p.expected) << p.name;
    }
    for (QObject* model : {static_cast<QObject*>(orvix), static_cast<QObject*>(lumora), static_cast<QObject*>(zephyra)}) {
        // With CppOwnership the QML engine never deletes these models; the App that parents them
        // does.
        EXPECT_EQ(QQmlEngine::objectOwnership(model), QQmlEngine::CppOwnership);
        EXPECT_EQ(model->parent(), app.get());
    }
    // The Lumora and Zephyra mediators are kept from QML by their parent.
    EXPECT_EQ(lumora->getMixAmpMediator()->parent(), lumora);
    EXPECT_EQ(zephyra->getFwMediator()->parent(), zephyra);
}

} // namespace
