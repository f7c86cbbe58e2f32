#pragma once

#include <QObject>

#include <memory>

namespace UIMediators {

// Lets go of a firmware updater that may be inside one of its own signals:
// it stops reaching `receiver` at once and is deleted once that emit has
// returned.
template <typename Updater>
void DropUpdaterLater(std::unique_ptr<Updater>& updater, const QObject* receiver)
{
    if (!updater)
        return;
    updater->disconnect(receiver);
    updater.release()->deleteLater();
}

} // namespace UIMediators
