#include "platform/command_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/command_rules_test_util.h"

namespace platform {
namespace {

using Args = std::vector<std::string>;

// --- Command line ------------------------------------------------------------

TEST(CommandLine, Quoting) {
  struct Case {
    const char* Label = "";
    const char* Name = "";
    Args Arguments;
    const char* Want = "";
  };
  const Case cases[] = {
      {"no arguments", "cmd", {}, "cmd"},
      {"probe",
       "tasklist",
       {"/NH", "/FI", "IMAGENAME eq notepad.exe"},
       R"(tasklist /NH /FI "IMAGENAME eq notepad.exe")"},
      {"probe as CSV",
       "tasklist",
       {"/NH", "/FO", "CSV", "/FI", "IMAGENAME eq notepad.exe"},
       R"(tasklist /NH /FO CSV /FI "IMAGENAME eq notepad.exe")"},
      {"restart, path with blanks",
       "cmd",
       {"/C", "start", "", R"(C:\Program Files\App\app.exe)"},
       R"(cmd /C start "" "C:\Program Files\App\app.exe")"},
      {"restart, path without blanks",
       "cmd",
       {"/C", "start", "", R"(C:\Tools\app.exe)"},
       R"(cmd /C start "" C:\Tools\app.exe)"},
      {"restart, quoted path with blanks",
       "cmd",
       {"/C", "start", "", R"("C:\Program Files\a.exe")"},
       R"(cmd /C start "" "\"C:\Program Files\a.exe\"")"},
      {"quoted path without blanks", "x", {R"("C:\Tools\a.exe")"}, R"(x \"C:\Tools\a.exe\")"},
      {"empty arguments", "x", {"", ""}, R"(x "" "")"},
      {"tab encloses", "x", {"a\tb"}, "x \"a\tb\""},
      {"only quotes", "x", {R"(")", R"("")"}, R"(x \" \"\")"},
      {"backslashes before a quote", "x", {R"(a\\"b)"}, R"(x a\\\\\"b)"},
      {"backslashes before a quote, enclosed", "x", {R"(a \"b)"}, R"(x "a \\\"b")"},
      {"trailing backslashes, enclosed", "x", {R"(C:\My Dir\\)"}, R"(x "C:\My Dir\\\\")"},
      {"trailing backslashes, bare", "x", {R"(C:\Dir\\)"}, R"(x C:\Dir\\)"},
      {"backslashes elsewhere", "x", {R"(\\server\share\a b)"}, R"(x "\\server\share\a b")"},
      {"shell operators", "x", {"a&b|c>d<e^f%PATH%!x!(y)"}, "x a&b|c>d<e^f%PATH%!x!(y)"},
      {"probe keeps operators bare", "tasklist", {"R&D.exe"}, "tasklist R&D.exe"},
      {"no name knows better: cmd's operators stay bare",
       "cmd",
       {"a&b", "%PATH%"},
       "cmd a&b %PATH%"},
      {"other control characters", "x", {"a\nb\rc\vd"}, "x a\nb\rc\vd"},
      {"unicode", "x", {"日本 語", "Ünïcødé"}, "x \"日本 語\" Ünïcødé"},
      {"name as written", "tasklist", {"a"}, "tasklist a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildCommandLine(c.Name, c.Arguments), c.Want) << c.Label;
  }
}

// Whatever the arguments, the child must read back exactly those arguments.
void expectRoundTrip(const Args& args) {
  std::string line = buildCommandLine("prog", args);
  Args want = args;
  want.insert(want.begin(), "prog");
  EXPECT_EQ(parseWindowsCommandLine(line), want) << "command line: " << line;
}

// Tricky arguments, and every short one over the alphabet that matters.
TEST(CommandLine, RoundTrip) {
  for (const Args& args : quotingCases()) {
    expectRoundTrip(args);
    if (HasFailure()) return;
  }
}

// --- Resolution on Windows ----------------------------------------------------

const char kDirectory[] = "<directory>";

// A file system of full paths. Each path maps to the identity of its file:
// empty means the file is only reachable by this path; kDirectory makes it a
// directory. Paths compare exactly, so a wrongly cased extension misses.
FileQuery fakeFileSystem(const std::map<std::string, std::string>* files) {
  FileQuery fs;
  fs.IsFile = [files](const std::string& path) {
    auto it = files->find(path);
    return it != files->end() && it->second != kDirectory;
  };
  fs.SameFile = [files](const std::string& a, const std::string& b) {
    auto identity = [files](const std::string& path) {
      auto it = files->find(path);
      return it == files->end() || it->second.empty() ? path : it->second;
    };
    return identity(a) == identity(b);
  };
  return fs;
}

TEST(ResolveWindows, Rules) {
  const std::string sys = R"(C:\Windows\System32)";
  const std::string defaultPath = sys + R"(;C:\bin)";
  struct Case {
    const char* Label = "";
    const char* Name = "tasklist";
    std::optional<std::string> Path;
    std::map<std::string, std::string> Files;
    std::optional<std::string> Want;
    std::optional<std::string> PathExt = std::nullopt;
    std::string CurrentDirectory = R"(C:\work)";
    bool NoDefaultCurrentDirectory = false;
  };
  const Case cases[] = {
      {"found on PATH",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)"},
      {"first PATH item wins",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)"},
      {"later PATH item",
       "tasklist",
       defaultPath,
       {{R"(C:\bin\tasklist.exe)", ""}},
       R"(C:\bin\tasklist.exe)"},
      {"default extensions in order",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}, {sys + R"(\tasklist.com)", ""}},
       sys + R"(\tasklist.com)"},
      {"default list ends with .cmd",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.cmd)", ""}},
       sys + R"(\tasklist.cmd)"},
      {"directory order before extension order",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}, {R"(C:\bin\tasklist.com)", ""}},
       sys + R"(\tasklist.exe)"},
      {"PATHEXT order",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}, {sys + R"(\tasklist.bat)", ""}},
       sys + R"(\tasklist.bat)",
       ".BAT;.EXE"},
      {"PATHEXT lower-cased, dot added",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)",
       "EXE"},
      {"PATHEXT empty items skipped",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist)", ""}, {sys + R"(\tasklist.)", ""}, {sys + R"(\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)",
       ";;.exe;"},
      {"PATHEXT empty means the default list",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.cmd)", ""}},
       sys + R"(\tasklist.cmd)",
       ""},
      {"PATHEXT replaces the default list",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}},
       std::nullopt,
       ".ps1"},
      {"bare name never tried",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist)", ""}},
       std::nullopt},
      {"name with its extension is still extended",
       "tasklist.exe",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}},
       std::nullopt},
      {"not found", "tasklist", defaultPath, {}, std::nullopt},
      {"PATH unset", "tasklist", std::nullopt, {{sys + R"(\tasklist.exe)", ""}}, std::nullopt},
      {"PATH empty", "tasklist", "", {{sys + R"(\tasklist.exe)", ""}}, std::nullopt},
      {"stray file in the current directory",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.exe)", ""}, {sys + R"(\tasklist.exe)", ""}},
       std::nullopt},
      {"stray file with another extension",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.bat)", ""}, {sys + R"(\tasklist.exe)", ""}},
       std::nullopt},
      {"only in the current directory",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.exe)", ""}},
       std::nullopt},
      {"current directory on PATH: same path both ways",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)",
       std::nullopt,
       sys},
      {"same file through a link, PATH path returned",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.exe)", "T"}, {R"(C:\bin\tasklist.exe)", "T"}},
       R"(C:\bin\tasklist.exe)"},
      {"same file only as a later PATH match",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.exe)", "T"},
        {sys + R"(\tasklist.exe)", ""},
        {R"(C:\bin\tasklist.exe)", "T"}},
       std::nullopt},
      {"NoDefaultCurrentDirectoryInExePath",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.exe)", ""}, {sys + R"(\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)",
       std::nullopt,
       R"(C:\work)",
       true},
      {"relative PATH item matches first",
       "tasklist",
       R"(tools;C:\bin)",
       {{R"(tools\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       std::nullopt},
      {"relative PATH item, no current directory search",
       "tasklist",
       R"(.;C:\bin)",
       {{R"(.\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       std::nullopt,
       std::nullopt,
       R"(C:\work)",
       true},
      {"drive-relative PATH item",
       "tasklist",
       R"(C:tools;C:\bin)",
       {{R"(C:tools\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       std::nullopt},
      {"root-relative PATH item",
       "tasklist",
       R"(\tools;C:\bin)",
       {{R"(\tools\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       std::nullopt},
      {"relative PATH item without a match",
       "tasklist",
       R"(tools;C:\bin)",
       {{R"(C:\bin\tasklist.exe)", ""}},
       R"(C:\bin\tasklist.exe)"},
      {"UNC PATH item",
       "tasklist",
       R"(\\server\share\bin)",
       {{R"(\\server\share\bin\tasklist.exe)", ""}},
       R"(\\server\share\bin\tasklist.exe)"},
      {"forward slashes",
       "tasklist",
       R"(D:/tools/)",
       {{R"(D:/tools/tasklist.exe)", ""}},
       R"(D:/tools/tasklist.exe)"},
      {"trailing backslash not doubled",
       "tasklist",
       R"(C:\bin\)",
       {{R"(C:\bin\tasklist.exe)", ""}},
       R"(C:\bin\tasklist.exe)"},
      {"drive root", "tasklist", R"(C:\)", {{R"(C:\tasklist.exe)", ""}}, R"(C:\tasklist.exe)"},
      {"last drive letter",
       "tasklist",
       R"(Z:\)",
       {{R"(Z:\tasklist.exe)", ""}},
       R"(Z:\tasklist.exe)"},
      {"quoted item holding ;",
       "tasklist",
       R"("C:\My;Tools";C:\bin)",
       {{R"(C:\My;Tools\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       R"(C:\My;Tools\tasklist.exe)"},
      {"quotes inside an item removed",
       "tasklist",
       R"(C:\"Program Files"\x)",
       {{R"(C:\Program Files\x\tasklist.exe)", ""}},
       R"(C:\Program Files\x\tasklist.exe)"},
      {"empty and quoted-empty items skipped",
       "tasklist",
       R"(;;"";C:\bin;;)",
       {{R"(\tasklist.exe)", ""}, {R"(C:\bin\tasklist.exe)", ""}},
       R"(C:\bin\tasklist.exe)"},
      {"directory named tasklist.exe on PATH",
       "tasklist",
       defaultPath,
       {{sys + R"(\tasklist.exe)", kDirectory}, {R"(C:\bin\tasklist.exe)", ""}},
       R"(C:\bin\tasklist.exe)"},
      {"directory named tasklist.exe in the current directory",
       "tasklist",
       defaultPath,
       {{R"(C:\work\tasklist.exe)", kDirectory}, {sys + R"(\tasklist.exe)", ""}},
       sys + R"(\tasklist.exe)"},
      {"name with a directory refused",
       R"(..\tasklist)",
       R"(C:\bin\x)",
       {{R"(C:\bin\x\..\tasklist.exe)", ""}},
       std::nullopt},
      {"name with a drive refused",
       "C:tasklist",
       R"(C:\bin)",
       {{R"(C:\bin\C:tasklist.exe)", ""}},
       std::nullopt},
      {"empty name refused", "", R"(C:\bin)", {{R"(C:\bin\.exe)", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    ResolveEnv env;
    env.CurrentDirectory = c.CurrentDirectory;
    env.Path = c.Path;
    env.PathExt = c.PathExt;
    env.NoDefaultCurrentDirectory = c.NoDefaultCurrentDirectory;
    EXPECT_EQ(resolveWindowsCommand(c.Name, env, fakeFileSystem(&c.Files)), c.Want) << c.Label;
  }
}

// --- Resolution on POSIX ------------------------------------------------------

TEST(ResolvePosix, Rules) {
  struct Case {
    const char* Label = "";
    const char* Name = "";
    const char* Path = "";
    std::set<std::string> Executables;
    std::optional<std::string> Want;
  };
  const Case cases[] = {
      {"first match wins", "x", "/a:/b", {"/a/x", "/b/x"}, "/a/x"},
      {"later item", "x", "/a:/b", {"/b/x"}, "/b/x"},
      {"trailing slash", "x", "/a/", {"/a/x"}, "/a/x"},
      {"root", "x", "/", {"/x"}, "/x"},
      {"relative items skipped", "x", "bin:.:/b", {"bin/x", "./x", "x", "/b/x"}, "/b/x"},
      {"empty items skipped", "x", "::/b:", {"/x", "x", "./x", "/b/x"}, "/b/x"},
      {"only relative items", "x", "bin:.", {"bin/x", "./x"}, std::nullopt},
      {"not found", "x", "/a:/b", {}, std::nullopt},
      {"empty PATH", "x", "", {"/x", "x"}, std::nullopt},
      {"name with a slash refused", "bin/x", "/a", {"/a/bin/x"}, std::nullopt},
      {"absolute name refused", "/a/x", "/a", {"/a/x", "/a//a/x"}, std::nullopt},
      {"empty name refused", "", "/a", {"/a/"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto isExecutable = [&c](const std::string& path) { return c.Executables.count(path) > 0; };
    EXPECT_EQ(resolveOnPosixPath(c.Name, c.Path, isExecutable), c.Want) << c.Label;
  }
}

// --- Environment block --------------------------------------------------------

TEST(EnvironmentBlock, Rules) {
  struct Case {
    const char* Label = "";
    Args Entries;
    std::optional<std::string> SystemRoot;
    Args Want;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt, {}},
      {"letters compared as capitals",
       {"b=1", "_x=2", "Z=3", "A=4"},
       std::nullopt,
       {"A=4", "b=1", "Z=3", "_x=2"}},
      {"names compared, not whole entries", {"A!=1", "A=2"}, std::nullopt, {"A=2", "A!=1"}},
      {"shorter name first",
       {"PATHEXT=.exe", "Path=C:\\bin"},
       std::nullopt,
       {"Path=C:\\bin", "PATHEXT=.exe"}},
      {"case duplicates: the last wins",
       {"Path=a", "X=1", "PATH=b", "path=c"},
       std::nullopt,
       {"path=c", "X=1"}},
      {"value holding =", {"X=a=b", "x=c=d"}, std::nullopt, {"x=c=d"}},
      {"empty value kept", {"EMPTY=", "A=1"}, std::nullopt, {"A=1", "EMPTY="}},
      {"empty entries dropped", {"", "A=1", ""}, std::nullopt, {"A=1"}},
      {"drive entries",
       {"A=1", "=D:=D:\\x", "=ExitCode=00000000", "=C:=C:\\y"},
       std::nullopt,
       {"=C:=C:\\y", "=D:=D:\\x", "=ExitCode=00000000", "A=1"}},
      {"drive entry duplicates", {"=c:=C:\\old", "=C:=C:\\new"}, std::nullopt, {"=C:=C:\\new"}},
      {"SYSTEMROOT added", {"A=1", "Z=2"}, "C:\\Windows", {"A=1", "SYSTEMROOT=C:\\Windows", "Z=2"}},
      {"SYSTEMROOT added to nothing", {}, "C:\\Windows", {"SYSTEMROOT=C:\\Windows"}},
      {"SystemRoot present", {"SystemRoot=D:\\Win"}, "C:\\Windows", {"SystemRoot=D:\\Win"}},
      {"SystemRoot present with an empty value", {"SystemRoot="}, "C:\\Windows", {"SystemRoot="}},
      {"SYSTEMROOT unknown", {"A=1"}, std::nullopt, {"A=1"}},
      {"non-ASCII case duplicates: the last wins",
       {"\xC3\x84"
        "BC=1",
        "\xC3\xA4"
        "bc=2",
        "X=3"},
       std::nullopt,
       {"X=3",
        "\xC3\xA4"
        "bc=2"}},
      {"dotted capital I and i stay apart: their capitals differ",
       {"\xC4\xB0"
        "D=dotted",
        "id=plain"},
       std::nullopt,
       {"id=plain",
        "\xC4\xB0"
        "D=dotted"}},
      {"dotless i and I are one: its capital is I",
       {"\xC4\xB1"
        "d=dotless",
        "ID=plain"},
       std::nullopt,
       {"ID=plain"}},
      {"kelvin sign and K stay apart",
       {"\xE2\x84\xAA=1", "k=2"},
       std::nullopt,
       {"k=2", "\xE2\x84\xAA=1"}},
      {"final sigma and sigma are one", {"\xCF\x82=1", "\xCF\x83=2"}, std::nullopt, {"\xCF\x83=2"}},
      {"Greek case duplicates", {"\xCE\xA3=1", "\xCF\x83=2"}, std::nullopt, {"\xCF\x83=2"}},
      {"different letters stay apart",
       {"\xC3\x89=1", "E=2", "\xC3\xA9t\xC3\xA9=3"},
       std::nullopt,
       {"E=2", "\xC3\x89=1", "\xC3\xA9t\xC3\xA9=3"}},
      {"non-ASCII letters ordered by their bytes",
       {"\xC3\xA4x=1", "\xC3\x84y=2", "Z=3", "a=4"},
       std::nullopt,
       {"a=4", "Z=3", "\xC3\x84y=2", "\xC3\xA4x=1"}},
      {"invalid bytes stay apart", {"\xFE=1", "\xFF=2"}, std::nullopt, {"\xFE=1", "\xFF=2"}},
      {"longer name not mistaken for SYSTEMROOT",
       {"SYSTEMROOTX=1"},
       "C:\\Windows",
       {"SYSTEMROOT=C:\\Windows", "SYSTEMROOTX=1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildEnvironmentBlock(c.Entries, c.SystemRoot), c.Want) << c.Label;
  }
}

}  // namespace
}  // namespace platform
