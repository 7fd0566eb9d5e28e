#include "tools/script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The program's name and its arguments as /proc/PID/cmdline holds them,
// each ended by a NUL, from a line of words.
struct CommandLine {
  std::string Program, Args;
};
CommandLine commandLine(const std::string& line) {
  std::size_t space = line.find(' ');
  CommandLine c{line.substr(0, space), ""};
  if (space == std::string::npos) return c;
  for (char ch : line.substr(space + 1)) c.Args += ch == ' ' ? '\0' : ch;
  c.Args += '\0';
  return c;
}

TEST(ScriptArgument, ByInterpreterAndItsOptions) {
  struct Case {
    std::string CommandLine;  // argv[0] is the program's file name
    std::string Script;       // empty: runs no script
  };
  const Case cases[] = {
      // The shells, options with values included.
      {"sh worker.sh", "worker.sh"},
      {"dash /opt/app/worker.sh", "/opt/app/worker.sh"},
      {"sh -e worker.sh", "worker.sh"},
      {"sh -o errexit worker.sh", "worker.sh"},
      {"bash +o posix worker.sh", "worker.sh"},
      {"bash -x worker.sh", "worker.sh"},
      {"bash --norc worker.sh", "worker.sh"},
      {"bash --rcfile rc worker.sh", "worker.sh"},
      {"bash -eo pipefail worker.sh", "worker.sh"},
      {"bash -- worker.sh", "worker.sh"},
      {"sh -c worker.sh", ""},
      {"bash -ec worker.sh", ""},
      {"sh -s worker.sh", ""},
      {"sh", ""},
      // Python, under its versioned names.
      {"python3 job.py", "job.py"},
      {"python3.11 -u job.py", "job.py"},
      {"python3 -W ignore job.py", "job.py"},
      {"python3 -Wignore job.py", "job.py"},
      {"python3 -uW ignore job.py", "job.py"},
      {"python3 -X dev job.py", "job.py"},
      {"python3 --check-hash-based-pycs never job.py", "job.py"},
      {"python3 -m job.py", ""},
      {"python3 -c job.py", ""},
      {"python3 - job.py", ""},
      {"pypy3 job.py", "job.py"},
      // Perl, node, ruby.
      {"perl job.pl", "job.pl"},
      {"perl5.36.0 -w job.pl", "job.pl"},
      {"perl -I lib job.pl", "job.pl"},
      {"perl -Ilib -MData::Dumper job.pl", "job.pl"},
      {"perl -e job.pl", ""},
      {"node job.js", "job.js"},
      {"nodejs -r dotenv/config job.js", "job.js"},
      {"node --require=x --inspect job.js", "job.js"},
      {"node --eval job.js", ""},
      {"ruby -I lib job.rb", "job.rb"},
      // Not interpreters: an editor, a pager or a search open on the file.
      {"tail -f worker.sh", ""},
      {"less worker.sh", ""},
      {"vi job.py", ""},
      {"vim.basic job.py", ""},
      {"grep x worker.sh", ""},
      {"cat worker.sh", ""},
      {"shellcheck worker.sh", ""},
  };
  for (const Case& c : cases) {
    CommandLine line = commandLine(c.CommandLine);
    EXPECT_EQ(scriptArgument(line.Program, line.Args), c.Script) << c.CommandLine;
  }
}

}  // namespace
