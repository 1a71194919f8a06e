// A look at a shared library file before the dynamic linker gets it.
//
// The dynamic linker maps a file's segments without comparing them with its size, and dies of SIGBUS inside
// dlopen when a segment lies past the end of a truncated file — with its lock held, so no crash guard can
// recover from it. Hence a look at the headers first: a regular file, an ELF object of our own class, its
// program headers and every loadable segment inside the file. The linker checks the rest (machine, type,
// dependencies) and refuses cleanly.
#pragma once

#include <string>

namespace LoadableFile {

// Empty when the file at `path` looks loadable, else what is wrong with it. A FIFO under the name does not
// block the look.
std::string whyNotLoadable(const std::string &path);

} // namespace LoadableFile
