// Program lookup: the POSIX and the Windows rules as pure functions of the
// environment and a file probe, so both can be tested on any host, and the
// host's own lookup over its real environment (lookup_posix.cc, lookup_win.cc).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "zu/base/error.h"

namespace zu::base {

// What a lookup needs to know about a candidate path.
enum class FileKind { kMissing, kDirectory, kRegular, kExecutable };

// Reads one environment variable; nullopt when unset.
using GetEnv = std::function<std::optional<std::string>(const std::string&)>;
// Tells what a path names.
using Probe = std::function<FileKind(const std::string&)>;

// POSIX rules. A name containing "/" is used as is, provided something
// exists there. A bare name is searched in the entries of PATH, in order (an
// empty entry, or an unset or empty PATH, is the current directory), for a
// non-directory with an execute bit. A hit through a relative entry is
// refused: a bare name never runs a program of the current directory.
Result<std::string> LookPathPosix(const std::string& name, const GetEnv& env, const Probe& probe);

// Windows rules: PATHEXT (default .com;.exe;.bat;.cmd), the current
// directory first, then the "path" variable; a relative hit is refused. A
// path is absolute when it starts with a drive letter, a colon and a
// separator ("C:\x"), or with two separators (a UNC path, "\\host\share").
// Either separator, "\" or "/", counts; joined paths use "\".
Result<std::string> LookPathWindows(const std::string& name, const GetEnv& env, const Probe& probe);

// The host's rules over the real environment and file system.
Result<std::string> LookPath(const std::string& name);

}  // namespace zu::base
