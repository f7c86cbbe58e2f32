#pragma once

#include <QString>

namespace Utils {

// Marks the calling thread as the main thread; called once at start-up,
// before any worker thread exists.
void SetUpMainThread();
bool IsMainThread();

// Shared empty text, the usual fallback argument of lookups.
const QString& GetDummyQString();

} // namespace Utils
