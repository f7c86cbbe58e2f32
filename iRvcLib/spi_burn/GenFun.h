// The codec library's general functions: file size, hexadecimal digits, bit
// masks, a byte dump, shell-argument escaping and the dump logs in the
// system's temporary folder. Diagnostics go to the standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Size of the file in bytes; 0xFFFFFFFF when it cannot be opened.
uint32_t GF_CalcFileSize(const char* path);

// Digits and the letters a-z/A-Z (letters beyond f included, as the library
// always took them).
bool GF_IsHex(char c);
// 0-9 for digits, 10-35 for letters, 0 for anything else.
uint8_t GF_Char2Hex(char c);
// 0-15 to '0'-'9', 'a'-'f'; 0 for anything else.
char GF_Hex2Char(uint8_t n);

// "%02x " per byte, a line break after every eighth and one at the end.
void GF_PrintLog(const uint8_t* data, size_t length);

// Zero bits below the lowest set bit; 8 for 0.
uint8_t GF_GetMaskOffsetRight(uint8_t mask);
uint8_t GF_GetMaskValue(const uint8_t& byte, uint8_t mask);
uint8_t GF_SetMaskValue(uint8_t& byte, uint8_t mask, uint8_t value);
// Lowest and highest set bit of `mask`, both 255 for 0. Both outputs are
// required. Returns 0.
uint8_t GF_Mask2Bits(uint8_t mask, uint8_t* high, uint8_t* low);

// Room of the escaping buffer, terminator included.
constexpr size_t kGfPathBufferSize = 1024;
// Shell-escapes `text` (a backslash before blanks and the shell's special
// characters) into one process-wide buffer the caller does not free. An
// empty text when the escaped form does not fit.
const char* GF_PathConvert(const char* text);

// The library's command buffer: a command must fit it, terminator included.
constexpr size_t kGfLogBufferSize = 1024;
// The dump log and the settings dump, both in the temporary folder ($TMPDIR,
// else /tmp).
std::string GF_DumpLogPath();
std::string GF_SettingsDumpPath();
// Runs `command` with /bin/sh -c and appends its standard output to the
// dump log; the shell's exit status, or -1 when it could not run or the
// command is refused.
int GF_CmdFileLog(const char* command);
// Appends `text` and a line break to the dump log; 0 on success, -1 if not.
int GF_PrintFileLog(const char* text);
// The firmware-variable tool does not exist here: always -1, with the
// reason printed.
int CmdNvram();
