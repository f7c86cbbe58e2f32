#pragma once

#include <QUrl>

#include <cstddef>
#include <vector>

namespace UIMediators {
namespace EqFile {

// An equalizer file ("*.lmreq") holds one signed byte per band, the band's
// gain in dB, in the headset's band order, and nothing else.

// Writes the gains (their low 8 bits) to a local file. The old file stays
// whole unless the new one was written completely.
bool Save(const QUrl& file_url, const std::vector<int>& gains);

// Reads a file of exactly `bandCount` bytes into sign-extended gains; a file
// of another size is refused before anything is read.
bool Load(const QUrl& file_url, size_t bandCount, std::vector<int>& gains);

} // namespace EqFile
} // namespace UIMediators
