#include "app/status.h"

#include <mutex>

#include "app/output.h"
#include "platform/platform.h"
#include "supervisor/supervisor.h"

std::string statusLine(const Locale& locale, std::int64_t restarts, std::string_view name) {
  std::string shown(name);
  if (shown.size() > kStatusNameMax) shown.replace(kStatusNameMax - 3, std::string::npos, "...");
  std::string label = formatMessage(locale.StatusLabel, {restarts, shown});
  return formatMessage("\r[Live] %s", {label});
}

void liveStatusLoop() {
  for (;;) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(currMonitoringLock);
      name = currMonitoring;
    }
    printMessage(statusLine(currLocale, totalRestarts.load(), name));
    platform::sleepFor(200'000'000);
  }
}
