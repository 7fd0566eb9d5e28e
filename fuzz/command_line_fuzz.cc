// buildCommandLine against the Windows command-line rules: whatever the
// arguments, reading the line back as a Microsoft C runtime child does must
// give the name and the very same arguments. cmd, which reads the restart
// line by rules of its own, must see each path whole in one command as well,
// unless it holds a double quote or ends in a backslash (cmd knows no escapes
// for those).
//
// Input: the arguments, separated by NUL bytes (which no Windows argument can
// hold).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_rules.h"
#include "platform/command_rules_test_util.h"
#include "supervisor/cmd_model_test_util.h"
#include "supervisor/supervisor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!in.empty()) {
    for (;;) {
      std::size_t nul = in.find('\0');
      args.emplace_back(in.substr(0, nul));
      if (nul == std::string_view::npos) break;
      in.remove_prefix(nul + 1);
    }
  }
  std::string line = platform::buildCommandLine("prog", args);
  std::vector<std::string> parsed = platform::parseWindowsCommandLine(line);
  std::vector<std::string> expected = {"prog"};
  expected.insert(expected.end(), args.begin(), args.end());
  if (parsed != expected) std::abort();

  for (const std::string& path : args) {
    if (path.find('"') != std::string::npos || (!path.empty() && path.back() == '\\')) continue;
    std::vector<std::string> commands = splitCmdCommands(restartCommandLine(path));
    std::vector<std::string> want = {"cmd", "/C", "start", "", path};
    if (commands.size() != 1 || cmdWords(commands[0]) != want) std::abort();
  }
  return 0;
}
