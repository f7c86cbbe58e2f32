#pragma once

#include <QString>

#include <cstddef>
#include <type_traits>

namespace Utils {

// Marks the calling thread as the main thread; called once at start-up,
// before any worker thread exists.
void SetUpMainThread();
bool IsMainThread();

// Shared empty text, the usual fallback argument of lookups.
const QString& GetDummyQString();

const char* GetStrSuccessFail(bool success);

// True when every character is below 128.
bool IsAsciiOnly(const QString& text);

// Three-line environment summary (system, Qt versions, application version)
// that opens every log file.
QString GetApplicationInfo();

// Hash functor of the enum-keyed unordered maps.
struct EnumHasher
{
    template <typename T>
    size_t operator()(T value) const noexcept
    {
        static_assert(std::is_enum<T>::value || std::is_integral<T>::value, "EnumHasher hashes enum keys");
        return static_cast<size_t>(value);
    }
};

} // namespace Utils
