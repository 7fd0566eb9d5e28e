#include "console/output.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "console/output_queue.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "text/utf8.h"
#include "text/width.h"

ConsoleStep planConsoleEntry(bool& drawingShown, std::string_view text, bool drawing) {
  ConsoleStep step;
  step.Text = text;
  if (drawing) {
    if (!step.Text.empty() && step.Text.front() == '\r') step.Text.remove_prefix(1);
    step.EraseLine = true;
    drawingShown = true;
  } else if (!text.empty()) {
    step.EraseLine = drawingShown;
    drawingShown = false;
  }
  return step;
}

namespace {

void writeConsoleText(ConsoleLine& line, const OutputSink& sink, std::string_view bytes) {
  std::string text = repairForConsole(line.Pending, bytes);
  if (!text.empty()) sink.WriteConsole(text);
}

}  // namespace

void writeOut(ConsoleLine& line, const OutputSink& sink, std::string_view text, bool drawing) {
  if (!sink.Console) {
    sink.WritePlain(text);
    return;
  }
  ConsoleStep step = planConsoleEntry(line.DrawingShown, text, drawing);
  std::optional<int> columns;
  if (drawing || (step.EraseLine && !sink.CanErase)) columns = sink.Columns();
  // Never the last column: a Windows console wraps once it is written.
  int room = columns ? *columns - 1 : INT_MAX;
  if (step.EraseLine) {
    // "\r" first, which also puts out a character held back before it.
    writeConsoleText(line, sink, "\r");
    if (sink.CanErase) {
      sink.EraseToLineEnd();
    } else if (line.DrawnColumns > 0) {
      // Up to the edge of a window that shrank since then, its last column
      // included: a terminal wraps only when a character comes after that
      // column, and the "\r" comes first. (Only terminals get here.)
      int blanks = columns ? std::min(line.DrawnColumns, *columns) : line.DrawnColumns;
      sink.WriteConsole(std::string(blanks, ' ') + "\r");
    }
    line.DrawnColumns = 0;
  }
  if (!drawing) {
    writeConsoleText(line, sink, step.Text);
    return;
  }
  // A drawing is whole in itself: a character cut short at its end shows as
  // U+FFFD here, as it would in front of the "\r" that comes next anyway, so
  // that it is counted in the drawing's width.
  std::string shown = text::sanitizeUtf8Piece(line.Pending, step.Text, true);
  text::WidthRules rules = sink.Widths ? sink.Widths() : text::WidthRules{};
  text::Fit fit = text::fitColumns(shown, room, rules);
  shown.resize(fit.Bytes);
  line.DrawnColumns = fit.Columns;
  if (!shown.empty()) sink.WriteConsole(shown);
}

namespace {

std::mutex queueLock;
std::condition_variable queueFilled;   // an entry was added
std::condition_variable queueEmptied;  // the writer wrote the last entry
OutputQueue queue;                     // guarded by queueLock
bool writerStarted = false;            // guarded by queueLock
bool writing = false;                  // guarded by queueLock
bool ending = false;                   // guarded by queueLock

// Only ever one thread at a time puts text out: the writer, or, before the
// writer exists, the caller while it holds queueLock.
ConsoleLine consoleLine;

// Standard output, classified by platform::initProcess() before the first
// entry comes here.
void put(std::string_view text, bool drawing) {
  static const OutputSink sink{platform::stdoutIsConsole(), platform::consoleCanErase(),
                               platform::writeConsole,      platform::eraseToLineEnd,
                               platform::writeStdout,       platform::consoleColumns,
                               platform::consoleWidthRules};
  writeOut(consoleLine, sink, text, drawing);
}

void writerLoop() {
  std::unique_lock<std::mutex> lock(queueLock);
  for (;;) {
    queueFilled.wait(lock, [] { return !queue.Entries.empty(); });
    OutputEntry entry = popOutput(queue);
    writing = true;
    lock.unlock();
    // The writer thread's edge: a text that memory cannot be had for on its
    // way to a console is lost, as on a failed write.
    try {
      put(entry.Text, entry.Drawing);
    } catch (const std::bad_alloc&) {
    }
    entry = OutputEntry();
    lock.lock();
    writing = false;
    if (queue.Entries.empty()) queueEmptied.notify_all();
  }
}

// The caller holds queueLock. Without a writer thread (none could be had so
// far), the text is written in place, as late as it must be.
bool haveWriter() {
  if (!writerStarted) writerStarted = platform::startThread(writerLoop);
  return writerStarted;
}

// Every way into the queue: the texts are kept together or lost together,
// and text that memory cannot be had for is lost, as on a failed write.
// True when they were handed over: queued, or written in place.
template <class Texts>
bool hand(const Texts& texts, bool drawing) {
  try {
    std::vector<OutputEntry> entries;
    for (std::string_view text : texts) entries.push_back(OutputEntry{std::string(text), drawing});
    if (entries.empty()) return true;
    std::lock_guard<std::mutex> lock(queueLock);
    if (ending) return false;
    if (!haveWriter()) {
      for (const OutputEntry& entry : entries) put(entry.Text, entry.Drawing);
      return true;
    }
    if (!pushOutputs(queue, std::move(entries))) return false;
    queueFilled.notify_one();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void printMessage(std::string_view message) {
  const std::string_view one[] = {message};
  hand(one, false);
}

void printDrawing(std::string_view drawing) {
  const std::string_view one[] = {drawing};
  hand(one, true);
}

bool printMessages(const std::vector<std::string>& messages) { return hand(messages, false); }

void exitProcess(int status, std::string_view lastMessage) {
  std::unique_lock<std::mutex> lock(queueLock);
  ending = true;
  bool queued = false;
  if (writerStarted && !lastMessage.empty()) {
    try {
      pushOutputAlways(queue, OutputEntry{std::string(lastMessage), false});
      queueFilled.notify_one();
      queued = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (writerStarted) queueEmptied.wait(lock, [] { return queue.Entries.empty() && !writing; });
  // The writer is idle now and can take nothing more: write in place.
  if (!queued && !lastMessage.empty()) put(lastMessage, false);
  std::_Exit(status);
}
