// Files that appear whole or not at all, and never in place of a file that is there: what demo-db writes
// into a program folder that may already hold someone's own files. One file per system behind these two.
#pragma once

#include <optional>
#include <string>

namespace NewFile {

// A new private file in `folder` (readable by its owner only where the system has such modes) under a
// hidden name made from `name`, holding `bytes` written through to the disk; its path, or nothing with the
// reason in `error`.
std::optional<std::string> createTemporary(const std::string &folder, const std::string &name,
                                           const std::string &bytes, std::string &error);

// Gives the finished temporary file the name `target`, failing rather than replace a file that appeared
// meanwhile. The temporary name is gone afterwards either way.
bool publish(const std::string &temporary, const std::string &target, std::string &error);

} // namespace NewFile
