// How a bare command name becomes a program and a command line. Pure rules,
// kept apart from the system calls so they can be tested on any machine; the
// Windows rules are used only by the Windows backend.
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

}  // namespace platform

#endif  // SENTREL_PLATFORM_COMMAND_RULES_H_
