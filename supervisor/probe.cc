#include "supervisor/probe.h"

#include "console/format.h"
#include "platform/platform.h"
#include "text/lower.h"

namespace {

// Every decoder gives well-formed UTF-8.
std::string decodePiece(ProbeSearch& search, std::string_view piece, bool last) {
  switch (search.CodePage) {
    case 936:
      return text::GbkToUtf8Piece(search.Gbk, piece, last);
    case 65001:
      return text::sanitizeUtf8Piece(search.Utf8, piece, last);
    default:
      return platform::codePageToUtf8Piece(search.CodePage, search.Other, piece, last);
  }
}

// Lower-casing maps one character to one, so each decoded piece can be
// lowered alone; the tail carries a name that spans two pieces.
void searchDecoded(ProbeSearch& search, std::string_view piece, bool last) {
  search.Tail += text::toLowerUnicode(decodePiece(search, piece, last));
  if (search.Tail.find(search.Needle) != std::string::npos) {
    search.Found = true;
    search.Tail.clear();
    return;
  }
  std::size_t keep = search.Needle.size() - 1;
  if (search.Tail.size() > keep) search.Tail.erase(0, search.Tail.size() - keep);
}

}  // namespace

bool outputShowsProcess(std::string_view output, std::string_view processName, unsigned codePage) {
  ProbeSearch whole = startProbeSearch(processName, codePage);
  std::string haystack = text::toLowerUnicode(decodePiece(whole, output, true));
  return haystack.find(whole.Needle) != std::string::npos;
}

ProbeSearch startProbeSearch(std::string_view processName, unsigned codePage) {
  ProbeSearch search;
  search.Needle = text::toLowerUnicode(processName);
  search.CodePage = codePage;
  search.Found = search.Needle.empty();
  return search;
}

void searchPiece(ProbeSearch& search, std::string_view piece) {
  if (!search.Found) searchDecoded(search, piece, false);
}

void finishProbeSearch(ProbeSearch& search) {
  if (!search.Found) searchDecoded(search, {}, true);
}

std::optional<bool> isProcessRunning(std::string_view processName) {
  // The code page tasklist writes in, taken anew for each check, so that a
  // chcp in the console counts from the next check on.
  ProbeSearch search = startProbeSearch(processName, platform::childOutputCodePage());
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
