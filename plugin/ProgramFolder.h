#pragma once

#include <optional>
#include <string>

// The folder of the running executable (not this library's folder, nor the current directory): where the
// console keeps its settings, so a relative SQLite database name means the same file however it was started.
std::optional<std::string> programFolder();
