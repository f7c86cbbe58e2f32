#pragma once

namespace Devices {

// Makes the device handle and the device models' signal argument types known
// to Qt by name, so they can travel through queued connections. Called once
// at start-up, before any device or worker thread exists; repeating it is
// harmless.
void RegisterMetaTypes();

} // namespace Devices
