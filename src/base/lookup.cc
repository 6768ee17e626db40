// Program lookup by name: the POSIX search of PATH and the Windows search of
// the current directory and "path" with PATHEXT, both over injected probes.
#include "base/lookup.h"

#include <string_view>
#include <vector>

#include "base/quote.h"

namespace zu::base {
namespace {

// Finds the file that a program name stands for, taking environment values and file kinds only
// from the callbacks passed in. Both searches first settle a name with a directory part by probing
// it directly, then turn down an empty name, and then join the name to each directory of the list
// and probe the result. The joining and cleaning work on text alone, so a relative entry still
// gives a relative path. The first hit ends the search, either as the result or, when it is
// relative, as an error.
bool isPosixSep(char c) { return c == '/'; }
bool isWindowsSep(char c) { return c == '\\' || c == '/'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An empty string gives one empty part, which is how an empty PATH comes to mean the current
// directory. The parts are views, so the text behind s must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t i = s.find(sep);
    parts.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return parts;
    s.remove_prefix(i + 1);
  }
}

// The length of a Windows volume prefix: "C:" or "\\host\share".
size_t windowsVolumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) return 2;
  if (p.size() < 3 || !isWindowsSep(p[0]) || !isWindowsSep(p[1]) || isWindowsSep(p[2])) {
    return 0;
  }
  size_t i = 2;
  while (i < p.size() && !isWindowsSep(p[i])) ++i;  // host
  // With no share name the prefix ends after the host.
  if (i + 1 >= p.size() || isWindowsSep(p[i + 1])) return i;
  ++i;
  while (i < p.size() && !isWindowsSep(p[i])) ++i;  // share
  return i;
}

// The shortest lexically equal path: repeated separators and "." elements
// removed, ".." folded into the element before it where there is one.
std::string clean(std::string_view path, bool windows) {
  const char sep = windows ? '\\' : '/';
  auto isSep = windows ? isWindowsSep : isPosixSep;
  size_t vol = windows ? windowsVolumeLength(path) : 0;
  // The volume is kept apart from the elements, so ".." cannot remove it.
  std::string out(path.substr(0, vol));
  for (char& c : out) {
    if (isSep(c)) c = sep;
  }
  std::string_view rest = path.substr(vol);
  bool rooted = !rest.empty() && isSep(rest[0]);

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view e = rest.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // A ".." that was kept cannot be folded by the next one: "a/../.." becomes ".." and "../.."
      // stays. For "/x/../a/./t", x is pushed and popped again, "." is dropped, and "/a/t" is
      // left.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above the root
    }
    parts.push_back(e);
  }

  if (rooted) out += sep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  // A path such as "a/.." folds to nothing, and "." stands for that directory.
  if (out.empty()) out.assign(1, '.');
  return out;
}

std::string join(std::string_view dir, std::string_view name, bool windows) {
  std::string joined(dir);
  // "C:" + "x" names x in the drive's current directory, not its root.
  bool bareDrive = windows && windowsVolumeLength(dir) == 2 && dir.size() == 2;
  // An empty dir gets no separator, as that would turn the name into a rooted path.
  if (!joined.empty() && !bareDrive) joined += windows ? '\\' : '/';
  joined += name;
  // This also removes the doubled separator when dir already ends in one.
  return clean(joined, windows);
}

Error notFound(const std::string& name, const char* where) {
  return Error::New("exec: " + Quote(name) + ": executable file not found in " + where);
}

Error doesNotExist(const std::string& name) { return Error::New("exec: " + Quote(name) + ": file does not exist"); }

// rel has been cleaned and so has lost a leading "./"; the message puts it back, and "bin/t" is
// shown as "./bin/t".
Error relativeHit(const std::string& name, char sep, const std::string& rel) {
  return Error::New(name + " resolves to executable relative to current directory (." + sep + rel + ")");
}

// --- Windows --------------------------------------------------------------

bool isAbsWindows(std::string_view p) {
  if (p.size() >= 3 && isAsciiLetter(p[0]) && p[1] == ':' && isWindowsSep(p[2])) return true;
  return p.size() >= 3 && isWindowsSep(p[0]) && isWindowsSep(p[1]) && !isWindowsSep(p[2]);
}

std::vector<std::string> windowsExtensions(const GetEnv& env) {
  std::string list = env("PATHEXT").value_or("");
  // Unset and empty are treated alike. A list of only ";" is not empty, though, and gives no
  // extensions at all.
  if (list.empty()) return {".com", ".exe", ".bat", ".cmd"};
  for (char& c : list) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<std::string> exts;
  for (std::string_view e : split(list, ';')) {
    if (e.empty()) continue;
    std::string ext;
    if (e[0] != '.') ext.push_back('.');
    ext.append(e);
    exts.push_back(std::move(ext));
  }
  return exts;
}

// A dot after the last colon, backslash or slash.
bool hasExtension(std::string_view p) {
  size_t last = p.find_last_of(":\\/");
  size_t from = last == std::string_view::npos ? 0 : last + 1;
  return p.find('.', from) != std::string_view::npos;
}

std::optional<std::string> findWindowsExecutable(const std::string& path, const std::vector<std::string>& exts,
                                                 const Probe& probe) {
  auto accepted = [&](const std::string& p) {
    FileKind k = probe(p);
    return k == FileKind::kRegular || k == FileKind::kExecutable;
  };
  // A name without an extension is never tried as it stands. "t.exe" is tried first as itself,
  // then as "t.exe.com" and so on.
  if (hasExtension(path) && accepted(path)) return path;
  for (const std::string& ext : exts) {
    std::string candidate = path + ext;
    if (accepted(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> LookPathPosix(const std::string& name, const GetEnv& env, const Probe& probe) {
  if (name.find('/') != std::string::npos) {
    // Only absence is an error here; a directory or a file without an execute bit is returned as
    // well.
    if (probe(name) == FileKind::kMissing) return doesNotExist(name);
    return name;
  }
  if (name.empty()) return notFound(name, "$PATH");
  // This string must live as long as the loop, because the parts are views into it.
  std::string pathList = env("PATH").value_or("");
  for (std::string_view dir : split(pathList, ':')) {
    std::string candidate = join(dir.empty() ? "." : dir, name, false);
    if (probe(candidate) != FileKind::kExecutable) continue;
    if (candidate[0] != '/') return relativeHit(name, '/', candidate);
    return candidate;
  }
  return notFound(name, "$PATH");
}

Result<std::string> LookPathWindows(const std::string& name, const GetEnv& env, const Probe& probe) {
  std::vector<std::string> exts = windowsExtensions(env);
  // The colon counts too, so "C:t" is probed directly and not searched for.
  if (name.find_first_of(":\\/") != std::string::npos) {
    if (auto found = findWindowsExecutable(name, exts, probe)) return *found;
    return doesNotExist(name);
  }
  if (name.empty()) return notFound(name, "%PATH%");

  std::string pathList = env("path").value_or("");
  // Joining "." with "t" gives plain "t" after cleaning, which is not absolute, so a hit in the
  // current directory ends in a refusal.
  std::vector<std::string> dirs = {"."};
  for (std::string_view dir : split(pathList, ';')) {
    if (!dir.empty()) dirs.emplace_back(dir);  // the current directory came first
  }
  for (const std::string& dir : dirs) {
    auto found = findWindowsExecutable(join(dir, name, true), exts, probe);
    if (!found) continue;
    if (!isAbsWindows(*found)) return relativeHit(name, '\\', *found);
    return *found;
  }
  return notFound(name, "%PATH%");
}

}  // namespace zu::base
