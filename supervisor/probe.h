// The presence probe: asks the process list whether a process of an image
// name runs, searching the list's output as it arrives.
#ifndef SENTREL_SUPERVISOR_PROBE_H_
#define SENTREL_SUPERVISOR_PROBE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/processes.h"
#include "text/gbk.h"
#include "text/utf8.h"

// What a worker's last pass found: the process that made its answer
// "running". The next pass asks after that one process first.
//
// It is known by its pid and start time rather than by a pidfd: a
// descriptor held by every worker would take from the probes' own supply
// (201 tasks, 201 descriptors, for ever), while the pid and start time name
// one process for as long as the system runs, and its /proc folder tells
// both, with its state and names, in a few small reads.
struct ProbeMemo {
  std::optional<platform::ProcessId> Found;
  std::string Name;  // the name it was found under
};

// True when the process list shows a process of that image name, false when
// it does not (or the list command ended well and printed nothing); nullopt
// when there is no answer: the command could not be found or started, the
// system had no resources to ask, the command said it failed, or it did not
// end by itself (killed, crashed), so its output may be cut short. May throw
// std::bad_alloc.
//
// When the tasklist on PATH is this program's own stand-in (Linux), its work
// is done here, with the same answer, and `memo` spares most of it: while
// the process found last still runs under the name, nothing else is read.
// Any other tasklist is started, as on Windows.
std::optional<bool> isProcessRunning(std::string_view processName, ProbeMemo& memo);

// The probe's test on what the process-list command printed in `codePage`:
// the lower-cased name occurs in the lower-cased output, decoded from that
// code page. An empty name always does. The reference for the search below,
// which gives the same answer.
bool outputShowsProcess(std::string_view output, std::string_view processName, unsigned codePage);

// The same test on output that arrives in pieces: its memory depends on the
// name, not on the output. May throw std::bad_alloc.
struct ProbeSearch {
  std::string Needle;  // the lower-cased name
  // The output's code page, and the decoder for it that is in use: GBK for
  // 936, UTF-8 for 65001, the system's tables for any other.
  unsigned CodePage = 936;
  text::GbkStream Gbk;
  text::Utf8Stream Utf8;
  platform::CodePageStream Other;
  std::string Tail;  // the lowered text's last bytes, fewer than Needle's
  bool Found = false;
};
ProbeSearch startProbeSearch(std::string_view processName, unsigned codePage);
void searchPiece(ProbeSearch& search, std::string_view piece);
// After the last piece; Found then holds the answer.
void finishProbeSearch(ProbeSearch& search);

#endif  // SENTREL_SUPERVISOR_PROBE_H_
