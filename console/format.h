// Message formatting: the "%s"/"%d" formats of the catalogue and the time
// stamp that starts the crash and restart lines. Both may throw
// std::bad_alloc.
#ifndef SENTREL_CONSOLE_FORMAT_H_
#define SENTREL_CONSOLE_FORMAT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/clock.h"

constexpr std::string_view kSeparator = "--------------------------------------------------\n";

// One operand of formatMessage: text for "%s", a number for "%d".
struct FormatArg {
  FormatArg(std::string_view s) : Text(s) {}
  FormatArg(const char* s) : Text(s) {}
  FormatArg(const std::string& s) : Text(s) {}
  FormatArg(std::int64_t n) : IsNumber(true), Number(n) {}
  FormatArg(int n) : IsNumber(true), Number(n) {}
  bool IsNumber = false;
  std::string_view Text;
  std::int64_t Number = 0;
};

// Fills "%s" (text, byte for byte) and "%d" (plain decimal) in order. The
// operands are never scanned again, so a "%d" inside a task name stays as it
// is. Any other '%' is copied literally.
std::string formatMessage(std::string_view format, std::initializer_list<FormatArg> args);

// "HH:MM:SS", 24-hour, two digits each.
std::string formatTimeOfDay(platform::TimeOfDay t);
// The local time of day now, as formatTimeOfDay.
std::string timeStamp();

#endif  // SENTREL_CONSOLE_FORMAT_H_
