// Reading the "FileVersion" text of a file's version information.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Languages tried, in this order: neutral, English (US, UK), German (DE, CH), Dutch (NL, BE),
// French (FR, BE, CA, CH), Spanish (ES traditional, MX).
inline constexpr std::array<const char *, 13> VersionLanguages = {
    "0000", "0409", "0809", "0407", "0807", "0413", "0813", "040C", "080C", "0C0C", "100C", "040A", "080A"};
// Code pages tried within each language: UTF-16, then Windows Latin 1.
inline constexpr std::array<const char *, 2> VersionCodePages = {"04B0", "04E4"};

// The three platform operations the lookup goes through; tests put counting ones in their place.
struct VersionInfoApi {
    std::uint32_t (*getSize)(const char *path, std::uint32_t *handle);
    bool (*getInfo)(const char *path, std::uint32_t handle, std::uint32_t length, void *data);
    bool (*queryValue)(const void *block, const char *subBlock, void **buffer, std::uint32_t *length);
};
const VersionInfoApi &PlatformVersionInfoApi();

// The file's "FileVersion" text for the first language and code page above (language-major) that gives a
// non-empty one; empty when the file is missing, has no version information or no such text.
std::string GetFileVersionString(const std::string &path);
std::string GetFileVersionString(const std::string &path, const VersionInfoApi &api);
