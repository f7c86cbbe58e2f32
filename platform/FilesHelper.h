#pragma once

#include <QString>

namespace Platform {

class FilesHelper
{
public:
    // Shows the file selected in the desktop's file manager, or opens its
    // folder when no file manager answers. Returns at once; failures are
    // silent to the caller.
    static void ShowFileInFolder(const QString& path);
};

} // namespace Platform
