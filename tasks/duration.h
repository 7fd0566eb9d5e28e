#ifndef SENTREL_TASKS_DURATION_H_
#define SENTREL_TASKS_DURATION_H_

#include <cstdint>
#include <optional>
#include <string_view>

// Parses a duration such as "10s", "1m30s", "1.5h" or "-500ms" into
// nanoseconds. The whole text must match; units are ns, us, µs, μs, ms, s, m
// and h, case-sensitive. nullopt when the text is invalid or out of range.
std::optional<std::int64_t> parseDuration(std::string_view s);

#endif  // SENTREL_TASKS_DURATION_H_
