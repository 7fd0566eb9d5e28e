#include "platform/command_rules.h"

namespace platform {

std::optional<std::string> resolveOnPosixPath(
    std::string_view name, std::string_view path,
    const std::function<bool(const std::string&)>& isExecutable) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (;;) {
    std::size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

// Placeholders until the Windows rules land.
std::string buildCommandLine(std::string_view name, const std::vector<std::string>&) {
  return std::string(name);
}

std::optional<std::string> resolveWindowsCommand(std::string_view, const ResolveEnv&,
                                                 const FileQuery&) {
  return std::nullopt;
}

std::vector<std::string> buildEnvironmentBlock(const std::vector<std::string>& entries,
                                               const std::optional<std::string>&) {
  return entries;
}

}  // namespace platform
