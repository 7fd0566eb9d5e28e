// Which script an interpreter process runs, from its command line: the rule
// by which the tasklist stand-in finds a script under its own name.
#ifndef SENTREL_TOOLS_SCRIPT_H_
#define SENTREL_TOOLS_SCRIPT_H_

#include <string_view>

// The script argument of a process whose program has the file name
// `program` (its executable's, or argv[0]'s for busybox) and whose arguments
// after argv[0] are `args`, each ended by a NUL as in /proc/PID/cmdline.
// Empty when the program is not an interpreter known here (an editor or a
// pager open on a script does not run it), or when it runs no script file: a
// command string (sh -c, python -c, perl -e, node -e), a module (python -m),
// standard input. The options before the script are skipped, with the values
// of those that take one. Allocates nothing: the stand-in asks it for every
// process.
std::string_view scriptArgument(std::string_view program, std::string_view args);

#endif  // SENTREL_TOOLS_SCRIPT_H_
