// How a bare command name becomes a program and a command line. Pure rules,
// kept apart from the system calls so they can be tested on any machine. The
// Windows rules serve the Windows backend, and the supervisor too on every
// system: it writes the line cmd.exe is started with (appendWindowsArgument).
#ifndef SENTREL_PLATFORM_COMMAND_RULES_H_
#define SENTREL_PLATFORM_COMMAND_RULES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// POSIX: the first "dir/name" over the ":"-separated PATH items for which
// isExecutable() holds. Relative and empty items are skipped, so nothing is
// ever run from the working directory. nullopt when nothing matches.
std::optional<std::string> resolveOnPosixPath(
    std::string_view name, std::string_view path,
    const std::function<bool(const std::string&)>& isExecutable);

// --- Windows -----------------------------------------------------------------

// The command line of a Windows child: `name` as written, then each argument
// after one space, as appendWindowsArgument writes it.
std::string buildCommandLine(std::string_view name, const std::vector<std::string>& args);

// Appends one argument as a child built with the Microsoft C runtime reads it
// back: an empty argument is "", an argument holding a space or a tab, or one
// of `alsoEnclose`, is enclosed in double quotes; a double quote is written as
// \" and the backslashes right before it are doubled, as are those at the end
// of an enclosed argument. Everything else is copied unchanged. `alsoEnclose`
// serves a caller that writes a line for a reader with rules of its own.
void appendWindowsArgument(std::string* out, std::string_view arg,
                           std::string_view alsoEnclose = {});

// What resolution asks of the file system; tests fake it.
struct FileQuery {
  // True when `path` names an existing file that is not a directory.
  std::function<bool(const std::string& path)> IsFile;
  // True when both paths name the very same file.
  std::function<bool(const std::string& a, const std::string& b)> SameFile;
};

// The environment that resolution reads.
struct ResolveEnv {
  std::string CurrentDirectory;            // full path of the working directory
  std::optional<std::string> Path;         // PATH, when set
  std::optional<std::string> PathExt;      // PATHEXT, when set
  bool NoDefaultCurrentDirectory = false;  // NoDefaultCurrentDirectoryInExePath exists
};

// The full path of the program to run for the bare `name`, or nullopt when it
// cannot be resolved: not found; first found through a relative PATH item; or
// found in the working directory while the first match on PATH is not that
// very file. The name alone, without an extension, is never tried, and a name
// holding a backslash, "/" or ":" is refused. A directory and a file name are
// joined with a backslash unless the directory already ends in one or in "/".
std::optional<std::string> resolveWindowsCommand(std::string_view name, const ResolveEnv& env,
                                                 const FileQuery& fs);

// The child's environment from the program's "NAME=value" entries: names that
// are equal after the simple Unicode uppercase mapping, as Windows compares
// them, reduced to the last one listed, SYSTEMROOT added
// from `systemRoot` when missing, ordered by name with ASCII letters compared
// as capitals. A name runs to the first "=" after its first character, so
// the drive entries ("=C:=C:\dir") keep theirs. Empty entries are dropped.
std::vector<std::string> buildEnvironmentBlock(const std::vector<std::string>& entries,
                                               const std::optional<std::string>& systemRoot);

}  // namespace platform

#endif  // SENTREL_PLATFORM_COMMAND_RULES_H_
