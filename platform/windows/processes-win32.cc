// The process list on Windows is tasklist's alone.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes.h"

namespace platform {

// Windows has no stand-in to skip: every check starts tasklist.
bool ownTasklistOnPath() { return false; }

bool findProcessNamed(std::string_view,
                      const std::function<bool(std::string_view, const ProcessId&)>&,
                      std::optional<ProcessId>* found, std::string*) {
  found->reset();
  return false;
}

bool processNamedNow(const ProcessId&, std::string_view, std::string_view) { return false; }

}  // namespace platform
