#include "app/output.h"

#include <cstdlib>
#include <mutex>

#include "text/utf8.h"

std::string formatMessage(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 64);
  const FormatArg* arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
        arg != args.end()) {
      if (arg->IsNumber)
        out += std::to_string(arg->Number);
      else
        out += arg->Text;
      ++arg;
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

std::string formatTimeOfDay(platform::TimeOfDay t) {
  char buf[9] = {
      static_cast<char>('0' + t.Hour / 10),   static_cast<char>('0' + t.Hour % 10),   ':',
      static_cast<char>('0' + t.Minute / 10), static_cast<char>('0' + t.Minute % 10), ':',
      static_cast<char>('0' + t.Second / 10), static_cast<char>('0' + t.Second % 10), '\0',
  };
  return buf;
}

std::string timeStamp() { return formatTimeOfDay(platform::localTimeOfDay()); }

std::string repairForConsole(std::string& pending, std::string_view bytes) {
  std::string joined = std::move(pending);
  joined.append(bytes);
  std::size_t keep = text::incompleteTail(joined);
  pending.assign(joined, joined.size() - keep, keep);
  return text::sanitizeUtf8(std::string_view(joined).substr(0, joined.size() - keep));
}

namespace {
std::mutex outputLock;
std::string consolePending;  // guarded by outputLock

// The caller holds outputLock.
void writeLocked(std::string_view message) {
  if (platform::stdoutIsConsole()) {
    std::string text = repairForConsole(consolePending, message);
    if (!text.empty()) platform::writeConsole(text);
  } else {
    platform::writeStdout(message);
  }
}

}  // namespace

void printMessage(std::string_view message) {
  std::lock_guard<std::mutex> lock(outputLock);
  writeLocked(message);
}

void exitProcess(int status, std::string_view lastMessage) {
  std::lock_guard<std::mutex> lock(outputLock);
  if (!lastMessage.empty()) writeLocked(lastMessage);
  std::_Exit(status);
}
