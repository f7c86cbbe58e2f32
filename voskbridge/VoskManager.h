#pragma once

namespace VoskBridge {

// Version of the accessory-link library the bridge drives.
const char* linkedLibraryVersion();

} // namespace VoskBridge
