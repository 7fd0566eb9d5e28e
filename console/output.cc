#include "console/output.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "console/output_queue.h"
#include "platform/platform.h"
#include "text/utf8.h"

std::string repairForConsole(std::string& pending, std::string_view bytes) {
  std::string joined = std::move(pending);
  joined.append(bytes);
  std::size_t keep = text::incompleteTail(joined);
  pending.assign(joined, joined.size() - keep, keep);
  return text::sanitizeUtf8(std::string_view(joined).substr(0, joined.size() - keep));
}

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

std::mutex queueLock;
std::condition_variable queueFilled;   // an entry was added
std::condition_variable queueEmptied;  // the writer wrote the last entry
OutputQueue queue;                     // guarded by queueLock
bool writerStarted = false;            // guarded by queueLock
bool writing = false;                  // guarded by queueLock
bool ending = false;                   // guarded by queueLock

// Only ever one thread at a time puts text out: the writer, or, before the
// writer exists, the caller while it holds queueLock.
std::string consolePending;
bool consoleDrawingShown = false;

void writeConsoleText(std::string_view bytes) {
  std::string text = repairForConsole(consolePending, bytes);
  if (!text.empty()) platform::writeConsole(text);
}

void writeOut(std::string_view message, bool drawing) {
  if (!platform::stdoutIsConsole()) {
    platform::writeStdout(message);
    return;
  }
  ConsoleStep step = planConsoleEntry(consoleDrawingShown, message, drawing);
  if (step.EraseLine) {
    writeConsoleText("\r");
    platform::eraseToLineEnd();
  }
  writeConsoleText(step.Text);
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
      writeOut(entry.Text, entry.Drawing);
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
template <class Texts>
void hand(const Texts& texts, bool drawing) {
  try {
    std::vector<OutputEntry> entries;
    for (std::string_view text : texts) entries.push_back(OutputEntry{std::string(text), drawing});
    if (entries.empty()) return;
    std::lock_guard<std::mutex> lock(queueLock);
    if (ending) return;
    if (!haveWriter()) {
      for (const OutputEntry& entry : entries) writeOut(entry.Text, entry.Drawing);
      return;
    }
    if (pushOutputs(queue, std::move(entries))) queueFilled.notify_one();
  } catch (const std::bad_alloc&) {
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

void printMessages(const std::vector<std::string>& messages) { hand(messages, false); }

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
  if (!queued && !lastMessage.empty()) writeOut(lastMessage, false);
  std::_Exit(status);
}
