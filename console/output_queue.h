// The text waiting for standard output. Threads hand their messages to it and
// go on; one writer takes them out in order. Its size is bounded, so an
// output that stops taking text costs lost text, never memory without end.
#ifndef SENTREL_CONSOLE_OUTPUT_QUEUE_H_
#define SENTREL_CONSOLE_OUTPUT_QUEUE_H_

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// About a megabyte of waiting text: hours of crash lines, yet nothing for a
// machine to hold.
constexpr std::size_t kOutputBudget = 1u << 20;
// What one entry costs besides its text, counted against the budget.
constexpr std::size_t kOutputEntryCost = 64;

struct OutputEntry {
  std::string Text;
  bool Drawing = false;  // a status drawing: only the newest one matters
};

struct OutputQueue {
  std::deque<OutputEntry> Entries;  // oldest first
  std::size_t Cost = 0;             // of all entries, text and overhead
  std::size_t Drawings = 0;         // waiting among them: none or one
  std::size_t Budget = kOutputBudget;
};

// Adds the entries at the end, all of them or none: one message or drawing,
// or messages that only make sense together. A drawing replaces the drawing
// that is still waiting, if any. When the budget would be broken, the waiting
// drawing goes first; if that is not enough, the new entries are dropped.
// False when they were dropped.
bool pushOutputs(OutputQueue& queue, std::vector<OutputEntry> entries);

// Adds an entry at the end whatever the budget: the program's last words.
void pushOutputAlways(OutputQueue& queue, OutputEntry entry);

// Takes the oldest entry out. The queue must not be empty.
OutputEntry popOutput(OutputQueue& queue);

#endif  // SENTREL_CONSOLE_OUTPUT_QUEUE_H_
