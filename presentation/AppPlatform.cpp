// The program's App makes its platform objects with the platform factories.
// Kept apart so that tests, which give App their own, link without them.
#include "App.h"

#include "AppExtensions.h"
#include "HardwareBus.h"
#include "PlatformFactories.h"

App::App(int& argc, char** argv)
    : App(argc, argv, PlatformFactories{&Platform::CreateAppExtensions, &Platform::CreateHardwareBus})
{
}
