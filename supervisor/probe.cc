#include "supervisor/probe.h"

#include "console/format.h"
#include "platform/code_page.h"
#include "platform/commands.h"
#include "platform/processes.h"
#include "text/lower.h"
#include "text/process_name.h"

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

namespace {

constexpr unsigned kStandInCodePage = 936;

// Whether the stand-in's line for a process shows the name to the probe's
// search. The stand-in writes GBK, as a Chinese Windows does. The name never
// holds a line feed (a task line ends at one), so a search of the stand-in's
// whole output finds it exactly when it finds it in one of its lines: each
// line can be searched alone.
bool rowShows(std::string_view processName, std::string_view name, int pid) {
  std::string row;
  text::appendTasklistRow(row, name, std::to_string(pid));
  return outputShowsProcess(row, processName, kStandInCodePage);
}

// The stand-in's work, done here: the same scan of /proc, shared with the
// other workers asking at once, and the same search of what it would print.
std::optional<bool> listInProcess(std::string_view processName, ProbeMemo& memo) {
  // The name the stand-in takes from "IMAGENAME eq NAME" as it parses it.
  std::string_view wanted = text::filterValue(processName);
  if (processName.empty() || wanted.empty())
    return startProbeSearch(processName, kStandInCodePage).Found;
  // The same process under the same name prints the same line, which
  // showed the name before: nothing needs to be written or searched.
  if (memo.Found && platform::processNamedNow(*memo.Found, wanted, memo.Name)) return true;
  memo.Found.reset();
  // The first process whose line shows the name is the one remembered.
  // The test may run on the thread of another worker, which scans for both.
  std::optional<platform::ProcessId> first;
  bool finished = platform::findProcessNamed(
      wanted,
      [processName](std::string_view name, const platform::ProcessId& id) {
        return rowShows(processName, name, id.Pid);
      },
      &first, &memo.Name);
  if (!finished) return std::nullopt;
  memo.Found = first;
  return first.has_value();
}

}  // namespace

std::optional<bool> isProcessRunning(std::string_view processName, ProbeMemo& memo) {
  if (platform::ownTasklistOnPath()) return listInProcess(processName, memo);
  memo.Found.reset();
  std::string filter = formatMessage("IMAGENAME eq %s", {processName});
  // The code page tasklist writes in, taken anew for each pass, so that a
  // chcp in the console counts from the next pass on.
  ProbeSearch search = startProbeSearch(processName, platform::childOutputCodePage());
  // CSV, because the default table cuts image names to 25 characters.
  platform::RunStatus status =
      platform::runAndRead("tasklist", {"/NH", "/FO", "CSV", "/FI", filter},
                           [&search](std::string_view piece) { searchPiece(search, piece); });
  // Starting a second copy of a program that runs can corrupt its data, so a
  // probe cut short by a shortage or by its own crash, one that says it
  // failed, or one that could not even start is no answer at all: a package
  // upgrade unlinks tasklist for a moment before it writes the new one. A
  // tasklist that ends well and prints nothing says the program is not
  // running.
  if (status != platform::RunStatus::Ran) return std::nullopt;
  finishProbeSearch(search);
  return search.Found;
}
