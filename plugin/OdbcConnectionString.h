// The ODBC connection string that the parameter lines make: built attribute by attribute, never taken as
// written, so that no value can add an attribute (a second Driver, a library to load) to it.
//
// Each non-blank parameter line is Name=Value, split at the first '='. Names are matched without regard to
// case.
//  - DSN=<data source> or Driver=<ODBC driver>: one of them, never both. They come first in the string.
//  - User_Name and Password go in as UID and PWD; either spelling is taken.
//  - Any other name is an attribute of the driver's own (Database=, Server=, Port=, ...), passed as written.
//  - A name is ASCII letters, digits, '_' and blanks inside, and begins with a letter. No name may come
//    twice. FILEDSN and SAVEFILE are refused: the first takes the driver from a file, the second writes the
//    whole string, password and all, into one.
//  - A value loses the blanks around it, except a password. An empty value leaves its attribute out.
//  - A value holding ';' is refused. NOTE: the driver reads the string again after the driver manager, and
//    some drivers (the SQLite ODBC driver) cut it at every ';', braces or not: there a ';' inside braces
//    still starts an attribute of its own (LoadExt=, which loads a library). Those drivers keep braces as
//    part of a value, too, so a value goes in braces only where a reader that knows braces needs them: when
//    it holds '{' or '}' (each '}' doubled inside), or begins or ends with a blank.
// A message names the line or the attribute, never a value: any value may be a password.
#pragma once

#include "ConnectionLines.h"

#include <optional>
#include <string>
#include <vector>

// The settings for an ODBC connect (odbcConnectionString, odbcTarget, userName, password), or nothing with
// the reason in `message`.
std::optional<ConnectionSettings> readOdbcParameters(const std::vector<std::string> &paramLines,
                                                     std::string &message);
