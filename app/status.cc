#include "app/status.h"

#include <mutex>
#include <new>

#include "console/format.h"
#include "console/output.h"
#include "platform/clock.h"
#include "supervisor/supervisor.h"

std::string statusLine(const Locale& locale, std::int64_t restarts, std::string_view name) {
  std::string shown(name);
  if (shown.size() > kStatusNameMax) shown.replace(kStatusNameMax - 3, std::string::npos, "...");
  std::string label = formatMessage(locale.StatusLabel, {restarts, shown});
  return formatMessage("\r[Live] %s", {label});
}

void liveStatusLoop() {
  for (;;) {
    try {
      std::string name;
      {
        std::lock_guard<std::mutex> lock(currMonitoringLock);
        name = currMonitoring;
      }
      printDrawing(statusLine(currLocale, totalRestarts.load(), name));
    } catch (const std::bad_alloc&) {
      // No memory for this drawing; the next one tries again.
    }
    platform::sleepFor(200'000'000);
  }
}
