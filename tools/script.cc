#include "tools/script.h"

#include <cstring>

namespace {

struct Interpreter {
  const char* Name;
  // Short options whose value is the rest of their cluster or, when that is
  // empty, the next argument.
  const char* Value;
  // Short options whose optional value can only be the rest of the cluster.
  const char* Attached;
  // Short options that run something other than a script file.
  const char* Command;
  // Long options that take the next argument when written without "=".
  std::vector<std::string_view> LongValue;
  // Long options that run something other than a script file.
  std::vector<std::string_view> LongCommand;
  bool PlusOptions;  // "+o name" as well as "-o name" (the shells)
};

const Interpreter kShell = {"sh", "oO", "", "cs", {"--rcfile", "--init-file"}, {}, true};

const Interpreter kInterpreters[] = {
    {"python", "WXQ", "", "cm", {"--check-hash-based-pycs"}, {}, false},
    {"pypy", "WXQ", "", "cm", {"--check-hash-based-pycs"}, {}, false},
    {"perl", "I", "0lidDxCMm", "eE", {}, {}, false},
    {"node",
     "rC",
     "",
     "ep",
     {"--require", "--import", "--loader", "--experimental-loader", "--conditions", "--input-type",
      "--title"},
     {"--eval", "--print", "--test", "--check"},
     false},
    {"ruby", "IrCE", "0FKTWxi", "e", {}, {}, false},
};

const char* const kShells[] = {"sh", "ash", "dash", "bash", "zsh", "ksh", "mksh"};

// "python3.11" is python, "perl5.36.0" perl, "nodejs" node.
std::string_view withoutVersion(std::string_view name) {
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.'))
    name.remove_suffix(1);
  if (name == "nodejs") return "node";
  return name;
}

const Interpreter* interpreterOf(std::string_view program) {
  std::string_view name = withoutVersion(program);
  for (const char* shell : kShells)
    if (name == shell) return &kShell;
  for (const Interpreter& i : kInterpreters)
    if (name == i.Name) return &i;
  return nullptr;
}

bool has(const char* letters, char c) { return c != '\0' && std::strchr(letters, c) != nullptr; }

bool listed(const std::vector<std::string_view>& options, std::string_view arg) {
  for (std::string_view option : options)
    if (arg == option) return true;
  return false;
}

}  // namespace

std::string_view scriptArgument(std::string_view program,
                                const std::vector<std::string_view>& args) {
  const Interpreter* in = interpreterOf(program);
  if (in == nullptr) return {};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    bool option = arg.size() > 1 && (arg[0] == '-' || (in->PlusOptions && arg[0] == '+'));
    if (!option) return arg == "-" ? std::string_view() : arg;
    if (arg == "--") return i + 1 < args.size() ? args[i + 1] : std::string_view();
    if (arg.substr(0, 2) == "--") {
      std::string_view name = arg.substr(0, arg.find('='));
      if (listed(in->LongCommand, name)) return {};
      if (name.size() == arg.size() && listed(in->LongValue, name)) ++i;
      continue;
    }
    // A cluster of short options, such as -ex or -uW ignore.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      if (has(in->Command, c)) return {};
      if (has(in->Attached, c)) break;
      if (has(in->Value, c)) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return {};
}
