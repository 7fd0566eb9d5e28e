#include "tools/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string_view> words(const std::string& line) {
  std::vector<std::string_view> out;
  std::string_view rest = line;
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    out.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return out;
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
    std::vector<std::string_view> argv = words(c.CommandLine);
    std::vector<std::string_view> args(argv.begin() + 1, argv.end());
    EXPECT_EQ(scriptArgument(argv[0], args), c.Script) << c.CommandLine;
  }
}

}  // namespace
