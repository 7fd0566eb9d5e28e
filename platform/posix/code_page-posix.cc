// Code pages on POSIX systems, which have none: text is bytes.
#include "platform/code_page.h"
#include "text/utf8.h"

namespace platform {

// A Linux path is bytes: a line runs as it is written.
std::optional<std::string> ansiToUtf8(std::string_view bytes) { return std::string(bytes); }

// The tasklist stand-in writes GBK, as a Chinese Windows does.
unsigned childOutputCodePage() { return 936; }

// Each byte stands alone, so nothing waits for the next piece.
std::string codePageToUtf8Piece(unsigned, CodePageStream&, std::string_view piece, bool) {
  return text::asciiToUtf8(piece);
}

}  // namespace platform
