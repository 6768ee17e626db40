// Tests of program lookup: both rule sets over a fake file system and
// environment, and the host lookup on real files.
#include "base/lookup.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace zu::base {
namespace {

using Kind = FileKind;

// Runs both rule sets against a host held in memory, and the real lookup against files in a
// temporary directory. RunCases builds a new FakeHost for each table row, hands its two callbacks
// to the lookup under test and compares the path and the error text. A path that a row does not
// list counts as missing, so rows name only the files that matter. The last test changes the PATH
// of the whole process around its lookups and puts it back before checking the results.
struct FakeHost {
  std::map<std::string, std::string> env;
  std::map<std::string, Kind> files;
  std::vector<std::string> probed;

  GetEnv Env() {
    // The callback refers to this host and copies nothing, so the host must outlive it. An absent
    // key gives nullopt, which keeps an unset variable apart from an empty one.
    return [this](const std::string& k) -> std::optional<std::string> {
      auto it = env.find(k);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  Probe Files() {
    return [this](const std::string& p) {
      // Misses are recorded as well, in order, so a test can tell where a search ended.
      probed.push_back(p);
      // Paths are matched by their exact text. The spelling a lookup builds is therefore part of
      // each test: a row that lists "/a/t" fails if the lookup probes "/a//t".
      auto it = files.find(p);
      return it == files.end() ? Kind::kMissing : it->second;
    };
  }
};

// A row fills either wantPath or wantErr and leaves the other empty.
struct LookupCase {
  const char* what;
  std::map<std::string, std::string> env;
  std::map<std::string, Kind> files;
  std::string name;
  std::string wantPath;  // when found
  std::string wantErr;   // when not
};

// Both lookups have this signature, so one runner and one row layout serve both tables.
void RunCases(const std::vector<LookupCase>& cases,
              Result<std::string> (*look)(const std::string&, const GetEnv&, const Probe&)) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host{c.env, c.files, {}};
    Result<std::string> got = look(c.name, host.Env(), host.Files());
    // Rows that expect a path have an empty wantErr, so an unexpected error fails here and shows
    // its text.
    EXPECT_EQ(ErrorOf(got).message(), c.wantErr);
    // Without a result there is no path to compare, and the line above has already checked the
    // error.
    if (got) {
      EXPECT_EQ(got.value(), c.wantPath);
    }
  }
}

TEST(LookPathPosixTest, Rules) {
  // The slash at the end of "/b/" is deliberate input for the joining: "/b/" and "t" first make
  // "/b//t", which is cleaned to "/b/t", the path the first row lists.
  const std::map<std::string, std::string> path = {{"PATH", "/a:/b/:/c"}};
  // With "/a::/c" the probes are "/a/t" and then "t"; the hit on "t" is refused although "/c/t" is
  // executable. The entry "./bin//" is probed as "bin/t" and reported as "./bin/t". With PATH
  // unset the only probe is "t", so the "/a/t" of that row is not found. Names with a slash are
  // passed to the probe unchanged, which is why those rows list "./t" and "sub/" in just that
  // spelling.
  RunCases(
      {
          {"first executable hit wins",
           path,
           {{"/b/t", Kind::kExecutable}, {"/c/t", Kind::kExecutable}},
           "t",
           "/b/t",
           ""},
          {"directories and files without an execute bit are passed over",
           path,
           {{"/a/t", Kind::kDirectory}, {"/b/t", Kind::kRegular}, {"/c/t", Kind::kExecutable}},
           "t",
           "/c/t",
           ""},
          {"nowhere", path, {{"/a/t", Kind::kRegular}}, "t", "", R"(exec: "t": executable file not found in $PATH)"},
          {"name is quoted", path, {}, "a\"b\n", "", R"(exec: "a\"b\n": executable file not found in $PATH)"},
          {"unset PATH searches only the current directory",
           {},
           {{"/a/t", Kind::kExecutable}},
           "t",
           "",
           R"(exec: "t": executable file not found in $PATH)"},
          {"empty name", path, {{"/a", Kind::kDirectory}}, "", "", R"(exec: "": executable file not found in $PATH)"},
          {"empty entry is the current directory and is refused",
           {{"PATH", "/a::/c"}},
           {{"t", Kind::kExecutable}, {"/c/t", Kind::kExecutable}},
           "t",
           "",
           "t resolves to executable relative to current directory (./t)"},
          {"empty PATH is the current directory",
           {{"PATH", ""}},
           {{"t", Kind::kExecutable}},
           "t",
           "",
           "t resolves to executable relative to current directory (./t)"},
          {"relative entry is refused, joined and cleaned",
           {{"PATH", "/a:./bin//:/c"}},
           {{"bin/t", Kind::kExecutable}, {"/c/t", Kind::kExecutable}},
           "t",
           "",
           "t resolves to executable relative to current directory (./bin/t)"},
          {"entries are cleaned", {{"PATH", "/x/../a/./"}}, {{"/a/t", Kind::kExecutable}}, "t", "/a/t", ""},
          {"name with a slash is used as is, without an execute bit",
           path,
           {{"./t", Kind::kRegular}, {"/a/t", Kind::kExecutable}},
           "./t",
           "./t",
           ""},
          {"name with a slash may name a directory; exec reports it",
           path,
           {{"sub/", Kind::kDirectory}},
           "sub/",
           "sub/",
           ""},
          {"name with a slash that does not exist",
           path,
           {{"/a/t", Kind::kExecutable}},
           "dir/t",
           "",
           R"(exec: "dir/t": file does not exist)"},
      },
      LookPathPosix);
}

TEST(LookPathPosixTest, ARelativeHitIsRefusedBeforeLaterEntriesAreTried) {
  FakeHost host{{{"PATH", "bin:/usr/bin"}}, {{"bin/t", Kind::kExecutable}, {"/usr/bin/t", Kind::kExecutable}}, {}};
  // The fake host has an acceptable "/usr/bin/t" in the second entry, so a lookup that skipped the
  // relative hit would succeed here instead of failing.
  Result<std::string> got = LookPathPosix("t", host.Env(), host.Files());
  EXPECT_EQ(got.error().message(), "t resolves to executable relative to current directory (./bin/t)");
  // A single recorded probe shows that the search ended at the first entry, which the message
  // alone would not prove.
  EXPECT_EQ(host.probed, std::vector<std::string>{"bin/t"});
}

TEST(LookPathWindowsTest, Rules) {
  // The key is lower-case because the lookup asks for "path" and the fake environment compares
  // keys exactly. The second entry ends in a backslash, so joining has to clean a doubled one: the
  // probes use "D:\tools\t" plus an extension.
  const std::map<std::string, std::string> path = {{"path", R"(C:\w;D:\tools\)"}};
  // PATHEXT ";PY;;.EXE" becomes ".py" and ".exe", so "t.py" wins although "t.exe" exists too. With
  // PATHEXT ";" there are no extensions, and "t" has no dot, so nothing is probed at all. The
  // entry "C:" joins to "C:t" without a separator, which stays relative to the drive's current
  // directory and is refused. The entry "\w" gives "\w\t.exe", and the message puts ".\" in front,
  // hence the two backslashes in ".\\w\t.exe". The row "a.b\t" lists the bare file too, to show
  // that it is not taken.
  RunCases(
      {
          {"default extensions, in order",
           path,
           {{R"(D:\tools\t.bat)", Kind::kRegular}, {R"(D:\tools\t.exe)", Kind::kRegular}},
           "t",
           R"(D:\tools\t.exe)",
           ""},
          {"any non-directory is accepted",
           path,
           {{R"(C:\w\t.com)", Kind::kDirectory}, {R"(C:\w\t.cmd)", Kind::kRegular}},
           "t",
           R"(C:\w\t.cmd)",
           ""},
          {"PATHEXT lower-cased, split, dotted, empty entries dropped",
           {{"path", R"(C:\w)"}, {"PATHEXT", ";PY;;.EXE"}},
           {{R"(C:\w\t.exe)", Kind::kRegular}, {R"(C:\w\t.py)", Kind::kRegular}},
           "t",
           R"(C:\w\t.py)",
           ""},
          {"empty PATHEXT gives the defaults",
           {{"path", R"(C:\w)"}, {"PATHEXT", ""}},
           {{R"(C:\w\t.cmd)", Kind::kRegular}},
           "t",
           R"(C:\w\t.cmd)",
           ""},
          {"PATHEXT without entries tries only a name that has an extension",
           {{"path", R"(C:\w)"}, {"PATHEXT", ";"}},
           {{R"(C:\w\t.exe)", Kind::kRegular}},
           "t",
           "",
           R"(exec: "t": executable file not found in %PATH%)"},
          {"a name with an extension is tried itself first",
           path,
           {{R"(C:\w\t.exe)", Kind::kRegular}, {R"(C:\w\t.exe.com)", Kind::kRegular}},
           "t.exe",
           R"(C:\w\t.exe)",
           ""},
          {"then with each extension", path, {{R"(C:\w\t.v1.exe)", Kind::kRegular}}, "t.v1", R"(C:\w\t.v1.exe)", ""},
          {"the current directory comes first and is refused",
           path,
           {{"t.exe", Kind::kRegular}, {R"(C:\w\t.exe)", Kind::kRegular}},
           "t",
           "",
           R"(t resolves to executable relative to current directory (.\t.exe))"},
          {"a relative entry is refused, joined with backslashes",
           {{"path", R"(C:\w;bin/x\)"}},
           {{R"(bin\x\t.exe)", Kind::kRegular}},
           "t",
           "",
           R"(t resolves to executable relative to current directory (.\bin\x\t.exe))"},
          {"a drive-relative entry is refused",
           {{"path", "C:"}},
           {{"C:t.exe", Kind::kRegular}},
           "t",
           "",
           R"(t resolves to executable relative to current directory (.\C:t.exe))"},
          {"a rooted entry without a drive is refused",
           {{"path", R"(\w)"}},
           {{R"(\w\t.exe)", Kind::kRegular}},
           "t",
           "",
           R"(t resolves to executable relative to current directory (.\\w\t.exe))"},
          {"a UNC entry is absolute",
           {{"path", R"(\\host\share\bin)"}},
           {{R"(\\host\share\bin\t.exe)", Kind::kRegular}},
           "t",
           R"(\\host\share\bin\t.exe)",
           ""},
          {"empty entries are skipped",
           {{"path", R"(;;C:\w;)"}},
           {{R"(C:\w\t.exe)", Kind::kRegular}},
           "t",
           R"(C:\w\t.exe)",
           ""},
          {"not found", path, {}, "t", "", R"(exec: "t": executable file not found in %PATH%)"},
          {"empty name", path, {}, "", "", R"(exec: "": executable file not found in %PATH%)"},
          {"a directory part is not searched",
           path,
           {{R"(.\t.exe)", Kind::kRegular}, {R"(C:\w\t.exe)", Kind::kRegular}},
           R"(.\t)",
           R"(.\t.exe)",
           ""},
          {"a drive part is not searched", path, {{"C:t.exe", Kind::kRegular}}, "C:t", "C:t.exe", ""},
          {"a slash counts as a directory part", path, {{"sub/t.bat", Kind::kRegular}}, "sub/t", "sub/t.bat", ""},
          {"a dot in a directory is no extension",
           path,
           {{R"(a.b\t.com)", Kind::kRegular}, {R"(a.b\t)", Kind::kRegular}},
           R"(a.b\t)",
           R"(a.b\t.com)",
           ""},
          {"a directory part that does not exist",
           path,
           {{R"(C:\w\t.exe)", Kind::kRegular}},
           R"(x\t)",
           "",
           R"(exec: "x\\t": file does not exist)"},
          {"a directory is not a program",
           path,
           {{R"(x\t.exe)", Kind::kDirectory}},
           R"(x\t.exe)",
           "",
           R"(exec: "x\\t.exe": file does not exist)"},
      },
      LookPathWindows);
}

#ifndef _WIN32
// The host lookup over a real directory put on PATH (file modes are a
// POSIX notion; the Windows host lookup has tests of its own).
TEST(LookPathTest, HostProbeReadsFileKinds) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the X characters in place, so it needs a writable string, and tmpl then holds
  // the name of the new directory.
  std::string tmpl = (fs::temp_directory_path() / "zu-look-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::path dir = tmpl;
  fs::path first = dir / "first", second = dir / "second";
  fs::create_directories(first / "tool");  // a directory is never a program
  fs::create_directory(second);
  // The mode is set with chmod after the file is written, so the process's umask has no effect on
  // it.
  auto make = [](const fs::path& p, mode_t mode) {
    std::ofstream(p) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
  };
  // Mode 0644 has no execute bit, so the search passes over this file and goes on to the one in
  // second.
  make(first / "plain", 0644);
  make(second / "plain", 0755);
  // One execute bit is enough for the probe, here the owner's.
  make(second / "tool", 0700);

  const char* old = getenv("PATH");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  // first has to come before second, otherwise the directory "tool" and the file without an
  // execute bit would never be met.
  setenv("PATH", (first.string() + ":" + second.string()).c_str(), 1);
  Result<std::string> tool = LookPath("tool");
  Result<std::string> plain = LookPath("plain");
  Result<std::string> none = LookPath("nothing-here");
  // A name with a slash is not searched for, so the file of mode 0644 is returned although the
  // search for "plain" passes over it.
  Result<std::string> slashed = LookPath((first / "plain").string());
  // PATH is put back before the checks, so that a failing one cannot leave the changed value to
  // later tests. The old pointer tells an unset PATH from an empty one, which saved alone could
  // not.
  if (old) {
    setenv("PATH", saved.c_str(), 1);
  } else {
    unsetenv("PATH");
  }

  EXPECT_EQ(tool.value(), (second / "tool").string());
  EXPECT_TRUE(tool.ok());
  EXPECT_EQ(plain.value(), (second / "plain").string());
  EXPECT_EQ(none.error().message(), R"(exec: "nothing-here": executable file not found in $PATH)");
  EXPECT_EQ(slashed.value(), (first / "plain").string());
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace zu::base
