// The live status line: restarts so far and the task checked last. The loop
// is its thread's edge: a drawing that memory cannot be had for is skipped.
#ifndef SENTREL_APP_STATUS_H_
#define SENTREL_APP_STATUS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "console/catalogue.h"

// Names longer than this many bytes are cut to 32 bytes and "...".
constexpr std::size_t kStatusNameMax = 35;

// One drawing: "\r[Live] " and the catalogue's label filled in.
std::string statusLine(const Locale& locale, std::int64_t restarts, std::string_view name);

// Redraws the status line every 200 ms, the first time at once. Never returns.
[[noreturn]] void liveStatusLoop();

#endif  // SENTREL_APP_STATUS_H_
