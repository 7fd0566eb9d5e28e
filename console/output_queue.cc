#include "console/output_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

std::size_t costOf(const OutputEntry& entry) { return entry.Text.size() + kOutputEntryCost; }

// At most one drawing waits at a time. A full queue is asked at every push,
// so the count answers when there is none, and the search starts from the
// newest end: only what came after the drawing is passed over, once, as the
// drawing then goes. A search of the whole queue at each push made a flood
// cost time in the square of its length.
void dropDrawing(OutputQueue& queue) {
  if (queue.Drawings == 0) return;
  auto it = std::find_if(queue.Entries.rbegin(), queue.Entries.rend(),
                         [](const OutputEntry& e) { return e.Drawing; });
  queue.Cost -= costOf(*it);
  queue.Drawings--;
  queue.Entries.erase(std::next(it).base());
}

}  // namespace

bool pushOutputs(OutputQueue& queue, std::vector<OutputEntry> entries) {
  std::size_t cost = 0;
  bool drawing = false;
  for (const OutputEntry& entry : entries) {
    cost += costOf(entry);
    drawing = drawing || entry.Drawing;
  }
  if (drawing || queue.Cost + cost > queue.Budget) dropDrawing(queue);
  if (queue.Cost + cost > queue.Budget) return false;
  for (OutputEntry& entry : entries) pushOutputAlways(queue, std::move(entry));
  return true;
}

void pushOutputAlways(OutputQueue& queue, OutputEntry entry) {
  queue.Cost += costOf(entry);
  if (entry.Drawing) queue.Drawings++;
  queue.Entries.push_back(std::move(entry));
}

OutputEntry popOutput(OutputQueue& queue) {
  OutputEntry entry = std::move(queue.Entries.front());
  queue.Entries.pop_front();
  queue.Cost -= costOf(entry);
  if (entry.Drawing) queue.Drawings--;
  return entry;
}
