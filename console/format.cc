#include "console/format.h"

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
