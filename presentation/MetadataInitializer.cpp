/*
 * Registers the application's meta-types and QML types in the constructor, so creating one
 * MetadataInitializer at start-up does all the registration; the object keeps no state of its own.
 */
#include "MetadataInitializer.h"

#include "DeviceMetaTypes.h"
#include "Theme.h"
#include "scene/SceneIdler.h"
#include "ui_mediators/UIFirmwareMediator.h"
#include "ui_mediators/UILmrFirmwareMediator.h"
#include "ui_mediators/UILmrMixAmpMediator.h"
#include "ui_mediators/UIStatusMediator.h"
#include "ui_mediators/UIZphFwMediator.h"
#include "ui_mediators/UIZphSettingsMediator.h"
#include "ui_models/IUIModel.h"
#include "ui_models/UIGesturesModel.h"

MetadataInitializer::MetadataInitializer()
{
    // Each call is independent of the others, and a type added to the user interface needs its own
    // RegisterType call listed here to be registered at start-up.
    Devices::RegisterMetaTypes();
    Theme::RegisterType();
    SceneIdler::RegisterType();
    UIModels::IUIModel::RegisterType();
    UIModels::UIGesturesModel::RegisterType();
    UIMediators::UIZphFwMediator::RegisterType();
    UIMediators::UIStatusMediator::RegisterType();
    UIMediators::UIFirmwareMediator::RegisterType();
    UIMediators::UILmrMixAmpMediator::RegisterType();
    UIMediators::UILmrFirmwareMediator::RegisterType();
    UIMediators::UIZphSettingsMediator::RegisterType();
}
