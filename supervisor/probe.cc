#include "supervisor/probe.h"

#include "console/format.h"
#include "platform/platform.h"
#include "text/lower.h"

bool outputShowsProcess(std::string_view output, std::string_view processName) {
  std::string haystack = text::toLowerUnicode(GbkToUtf8(output));
  return haystack.find(text::toLowerUnicode(processName)) != std::string::npos;
}

ProbeSearch startProbeSearch(std::string_view processName) {
  ProbeSearch search;
  search.Needle = text::toLowerUnicode(processName);
  search.Found = search.Needle.empty();
  return search;
}

namespace {

// Decoded GBK is well-formed UTF-8 and lower-casing maps one character to
// one, so each piece can be lowered alone; the tail carries a name that
// spans two pieces.
void searchDecoded(ProbeSearch& search, std::string_view gbk, bool last) {
  search.Tail += text::toLowerUnicode(GbkToUtf8Piece(search.Decoder, gbk, last));
  if (search.Tail.find(search.Needle) != std::string::npos) {
    search.Found = true;
    search.Tail.clear();
    return;
  }
  std::size_t keep = search.Needle.size() - 1;
  if (search.Tail.size() > keep) search.Tail.erase(0, search.Tail.size() - keep);
}

}  // namespace

void searchPiece(ProbeSearch& search, std::string_view piece) {
  if (!search.Found) searchDecoded(search, piece, false);
}

void finishProbeSearch(ProbeSearch& search) {
  if (!search.Found) searchDecoded(search, {}, true);
}

std::optional<bool> isProcessRunning(std::string_view processName) {
  ProbeSearch search = startProbeSearch(processName);
  std::string filter = formatMessage("IMAGENAME eq %s", {processName});
  // CSV, because the default table cuts image names to 25 characters.
  platform::RunStatus status =
      platform::runAndRead("tasklist", {"/NH", "/FO", "CSV", "/FI", filter},
                           [&search](std::string_view piece) { searchPiece(search, piece); });
  // Starting a second copy of a program that runs can corrupt its data, so a
  // probe cut short by a shortage, or by its own crash, is no answer at all.
  if (status == platform::RunStatus::NoResources || status == platform::RunStatus::Abnormal)
    return std::nullopt;
  finishProbeSearch(search);
  return search.Found;
}
