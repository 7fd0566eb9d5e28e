#include "tools/script.h"

#include <algorithm>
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
  // Long options, each followed by a blank, that take the next argument
  // when written without "=".
  const char* LongValue;
  // Long options, each followed by a blank, that run something other than a
  // script file.
  const char* LongCommand;
  bool PlusOptions;  // "+o name" as well as "-o name" (the shells)
};

const Interpreter kShell = {"sh", "oO", "", "cs", "--rcfile --init-file ", "", true};

const Interpreter kInterpreters[] = {
    {"python", "WXQ", "", "cm", "--check-hash-based-pycs ", "", false},
    {"pypy", "WXQ", "", "cm", "--check-hash-based-pycs ", "", false},
    {"perl", "I", "0lidDxCMm", "eE", "", "", false},
    {"node", "rC", "", "ep",
     "--require --import --loader --experimental-loader --conditions --input-type --title ",
     "--eval --print --test --check ", false},
    {"ruby", "IrCE", "0FKTWxi", "e", "", "", false},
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

// Whether `options` ("--a --b ") holds `arg` as one of its words.
bool listed(std::string_view options, std::string_view arg) {
  for (std::size_t at = options.find(arg); at != std::string_view::npos;
       at = options.find(arg, at + 1)) {
    bool starts = at == 0 || options[at - 1] == ' ';
    if (starts && options.substr(at + arg.size(), 1) == " ") return true;
  }
  return false;
}

// The first of `args` (each ended by NUL), taken off them.
std::string_view nextArgument(std::string_view& args) {
  std::size_t end = std::min(args.find('\0'), args.size());
  std::string_view arg = args.substr(0, end);
  args.remove_prefix(std::min(end + 1, args.size()));
  return arg;
}

}  // namespace

std::string_view scriptArgument(std::string_view program, std::string_view args) {
  const Interpreter* in = interpreterOf(program);
  if (in == nullptr) return {};
  while (!args.empty()) {
    std::string_view arg = nextArgument(args);
    bool option = arg.size() > 1 && (arg[0] == '-' || (in->PlusOptions && arg[0] == '+'));
    if (!option) return arg == "-" ? std::string_view() : arg;
    if (arg == "--") return nextArgument(args);
    if (arg.substr(0, 2) == "--") {
      std::string_view name = arg.substr(0, arg.find('='));
      if (listed(in->LongCommand, name)) return {};
      if (name.size() == arg.size() && listed(in->LongValue, name)) nextArgument(args);
      continue;
    }
    // A cluster of short options, such as -ex or -uW ignore.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      if (has(in->Command, c)) return {};
      if (has(in->Attached, c)) break;
      if (has(in->Value, c)) {
        if (k + 1 == arg.size()) nextArgument(args);
        break;
      }
    }
  }
  return {};
}
