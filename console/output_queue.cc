#include "console/output_queue.h"

#include <algorithm>
#include <utility>

namespace {

std::size_t costOf(const OutputEntry& entry) { return entry.Text.size() + kOutputEntryCost; }

// At most one drawing waits at a time, so the first found is the only one.
void dropDrawing(OutputQueue& queue) {
  auto it = std::find_if(queue.Entries.begin(), queue.Entries.end(),
                         [](const OutputEntry& e) { return e.Drawing; });
  if (it == queue.Entries.end()) return;
  queue.Cost -= costOf(*it);
  queue.Entries.erase(it);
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
  queue.Entries.push_back(std::move(entry));
}

OutputEntry popOutput(OutputQueue& queue) {
  OutputEntry entry = std::move(queue.Entries.front());
  queue.Entries.pop_front();
  queue.Cost -= costOf(entry);
  return entry;
}
