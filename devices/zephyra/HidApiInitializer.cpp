/*
 * Ties hidapi's global setup to one function-local static: the first Instance call runs hid_init,
 * and process exit runs hid_exit.
 */
#include "zephyra/HidApiInitializer.h"

#include <hidapi/hidapi.h>

namespace Platform {

HidApiInitializer& HidApiInitializer::Instance()
{
    static HidApiInitializer instance;
    return instance;
}

HidApiInitializer::HidApiInitializer()
{
    hid_init();
}

HidApiInitializer::~HidApiInitializer()
{
    hid_exit();
}

} // namespace Platform
