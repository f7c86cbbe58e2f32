#pragma once

namespace VoskLink {

// The library's version as reported to its clients.
const char* libraryVersion();

} // namespace VoskLink
