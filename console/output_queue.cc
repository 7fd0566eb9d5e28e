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

// Adds `count` entries from `first`, all or none. A new drawing replaces the
// waiting one; when the budget would be broken, the waiting drawing goes
// first, and if that is not enough, the new entries are dropped.
bool pushAll(OutputQueue& queue, OutputEntry* first, std::size_t count) {
  std::size_t cost = 0;
  bool drawing = false;
  for (std::size_t i = 0; i < count; ++i) {
    cost += costOf(first[i]);
    drawing = drawing || first[i].Drawing;
  }
  if (drawing || queue.Cost + cost > queue.Budget) dropDrawing(queue);
  if (queue.Cost + cost > queue.Budget) return false;
  for (std::size_t i = 0; i < count; ++i) pushOutputAlways(queue, std::move(first[i]));
  return true;
}

}  // namespace

bool pushOutput(OutputQueue& queue, OutputEntry entry) { return pushAll(queue, &entry, 1); }

bool pushOutputs(OutputQueue& queue, std::vector<OutputEntry> entries) {
  return pushAll(queue, entries.data(), entries.size());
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
