#pragma once

// Reader of the optional command-definition file ("commands.json").
//
// Lookup of a file name: the program's resource folder first
// (<executable dir>/resources/, then <executable dir>/../share/quarnel/),
// then the user's Documents folder (XDG_DOCUMENTS_DIR from user-dirs.dirs,
// else $HOME/Documents). Given bytes win over any file.

#include "GenericCommands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VoskLink {

class AccessoryEngine;

// The type names of the file and the value types they stand for.
const std::vector<std::pair<std::string, ParamType>>& types();

// Files above this size are not read.
constexpr size_t kMaxCommandFileSize = 4 * 1024 * 1024;

// Folders searched for a command file, in order.
std::vector<std::string> commandFileFolders();

std::optional<Bytes> getFileData(const std::optional<std::string>& cmdFile,
                                 const std::optional<Bytes>& cmdData);

// Defines every valid command of the file in bank "AppBank". False when no
// bytes were found or the document is not a command file; true otherwise,
// whatever happened to single commands (those are skipped with a message).
bool readCommands(AccessoryEngine& eng, const std::optional<std::string>& cmdFile,
                  const std::optional<Bytes>& cmdData);

} // namespace VoskLink
