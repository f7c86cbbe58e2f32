#include "VoskManager.h"

#include "Definitions.h"

namespace VoskBridge {

const char* linkedLibraryVersion()
{
    return VoskLink::libraryVersion();
}

} // namespace VoskBridge
