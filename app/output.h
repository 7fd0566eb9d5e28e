// Console messages: formatting, the time stamp and the one writer that every
// thread shares.
#ifndef SENTREL_APP_OUTPUT_H_
#define SENTREL_APP_OUTPUT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"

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

// Turns a write's bytes into what a console may show: every byte outside a
// well-formed UTF-8 sequence becomes U+FFFD, and an incomplete character at
// the very end is kept in `pending` and put in front of the next write.
std::string repairForConsole(std::string& pending, std::string_view bytes);

// Writes one whole message to standard output under the lock all threads
// share. A failed write loses this text and nothing else.
void printMessage(std::string_view message);

// Writes `lastMessage` and ends the process with `status`, both under the
// output lock, so that no other thread writes after the last message. Static
// destructors do not run: other threads are still working and must not see
// their state torn down.
[[noreturn]] void exitProcess(int status, std::string_view lastMessage = {});

#endif  // SENTREL_APP_OUTPUT_H_
