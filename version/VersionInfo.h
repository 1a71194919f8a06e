// The platform's three version-information operations. On Windows these are version.dll's own functions;
// elsewhere our reader gives the same answers from PE files and from ELF files carrying a "VersionInfo" note.
// On Windows a path is UTF-8 (WidePath.h), and the system is asked only about a file whose version block
// our reader found sound: any other counts as one without version information.
#pragma once

#include <cstdint>

namespace VersionInfo {

// The size of the buffer GetFileVersionInfoA needs for the file's version information, or 0 when the file
// is missing, unreadable or has none. `handle` (may be null) is set to 0.
std::uint32_t GetFileVersionInfoSizeA(const char *path, std::uint32_t *handle);
// Fills `data` (`length` bytes, as the size query asked for) with the file's version information.
bool GetFileVersionInfoA(const char *path, std::uint32_t handle, std::uint32_t length, void *data);
// Finds the value named by `subBlock` (keys separated by backslashes) in a buffer filled by
// GetFileVersionInfoA. `*buffer` points into that buffer and stays valid as long as it does. Text values
// come back as NUL-terminated 8-bit texts.
bool VerQueryValueA(const void *block, const char *subBlock, void **buffer, std::uint32_t *length);

} // namespace VersionInfo
