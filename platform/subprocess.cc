#include "platform/subprocess.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/commands.h"

namespace platform {

Resolved resolveProgram(std::string_view name,
                        std::optional<std::string> (*resolve)(std::string_view)) {
  Resolved found;
  try {
    std::optional<std::string> program = resolve(name);
    if (!program) return found;
    found.Program = std::move(*program);
    found.Status = RunStatus::Ran;
  } catch (const std::bad_alloc&) {
    found.Status = RunStatus::NoResources;
  }
  return found;
}

void keepOutput(std::string& kept, std::string_view chunk) {
  std::size_t room = kCaptureLimit - std::min(kept.size(), kCaptureLimit);
  kept.append(chunk.substr(0, room));
}

bool handOutput(const OutputReceiver& receive, std::string_view chunk, bool taken) {
  if (!taken) return false;
  try {
    receive(chunk);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Captured runAndCapture(std::string_view name, const std::vector<std::string>& args) {
  Captured result;
  std::string kept;
  result.Status =
      runAndRead(name, args, [&kept](std::string_view chunk) { return keepOutput(kept, chunk); });
  // Output cut short by memory could miss what it is asked for.
  if (result.Status != RunStatus::NoResources) result.Output = std::move(kept);
  return result;
}

}  // namespace platform
