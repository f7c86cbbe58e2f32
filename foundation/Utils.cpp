#include "Utils.h"

namespace Utils {

namespace {
thread_local bool t_isMainThread = false;
}

void SetUpMainThread()
{
    t_isMainThread = true;
}

bool IsMainThread()
{
    return t_isMainThread;
}

const QString& GetDummyQString()
{
    static const QString empty;
    return empty;
}

} // namespace Utils
