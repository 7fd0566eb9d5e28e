#include "console/output_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

OutputEntry queuedMessage(std::string text) { return OutputEntry{std::move(text), false}; }
OutputEntry queuedDrawing(std::string text) { return OutputEntry{std::move(text), true}; }

std::vector<std::string> drain(OutputQueue& q) {
  std::vector<std::string> out;
  while (!q.Entries.empty()) out.push_back(popOutput(q).Text);
  EXPECT_EQ(q.Cost, 0u);
  return out;
}

TEST(OutputQueue, KeepsOrderAndOnlyTheNewestDrawing) {
  OutputQueue q;
  EXPECT_TRUE(pushOutputs(q, {queuedDrawing("d1")}));
  EXPECT_TRUE(pushOutputs(q, {queuedMessage("crash")}));
  EXPECT_TRUE(pushOutputs(q, {queuedDrawing("d2")}));
  EXPECT_TRUE(pushOutputs(q, {queuedMessage("restart")}));
  EXPECT_TRUE(pushOutputs(q, {queuedDrawing("d3")}));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"crash", "restart", "d3"}));
}

TEST(OutputQueue, BudgetDropsTheDrawingFirstThenNewMessages) {
  OutputQueue q;
  q.Budget = 3 * (10 + kOutputEntryCost);
  const std::string ten(10, 'm');
  EXPECT_TRUE(pushOutputs(q, {queuedMessage(ten + "")}));
  EXPECT_TRUE(pushOutputs(q, {queuedDrawing(std::string(10, 'd'))}));
  EXPECT_TRUE(pushOutputs(q, {queuedMessage(ten)}));
  // Full: the waiting drawing makes room for a message...
  EXPECT_TRUE(pushOutputs(q, {queuedMessage("0123456789")}));
  EXPECT_LE(q.Cost, q.Budget);
  // ...and once none is left, new messages are lost, old ones kept.
  EXPECT_FALSE(pushOutputs(q, {queuedMessage("lost")}));
  EXPECT_FALSE(pushOutputs(q, {queuedDrawing("lost too")}));
  EXPECT_LE(q.Cost, q.Budget);
  EXPECT_EQ(drain(q), (std::vector<std::string>{ten, ten, "0123456789"}));
}

// Once the writer took the drawing, none waits: a full queue has nothing to
// make room with, whether a message or a drawing comes next.
TEST(OutputQueue, ADrawingTakenOutIsNoLongerWaiting) {
  OutputQueue q;
  q.Budget = 2 * (10 + kOutputEntryCost);
  EXPECT_TRUE(pushOutputs(q, {queuedDrawing(std::string(10, 'd'))}));
  EXPECT_TRUE(popOutput(q).Drawing);
  EXPECT_TRUE(pushOutputs(q, {queuedMessage(std::string(10, 'a'))}));
  EXPECT_TRUE(pushOutputs(q, {queuedMessage(std::string(10, 'b'))}));
  EXPECT_FALSE(pushOutputs(q, {queuedMessage("lost")}));
  EXPECT_FALSE(pushOutputs(q, {queuedDrawing("lost too")}));
  EXPECT_EQ(q.Drawings, 0u);
  EXPECT_EQ(drain(q), (std::vector<std::string>{std::string(10, 'a'), std::string(10, 'b')}));
}

TEST(OutputQueue, BudgetHoldsUnderAFlood) {
  OutputQueue q;
  int kept = 0;
  for (int i = 0; i < 100000; ++i) {
    kept += pushOutputs(
        q, {queuedMessage("[12:00:00] Crash detected: task " + std::to_string(i) + "\n")});
    pushOutputs(q, {queuedDrawing("\r[Live] Restarts: " + std::to_string(i))});
    ASSERT_LE(q.Cost, kOutputBudget);
  }
  std::vector<std::string> out = drain(q);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kept));
  // The oldest messages are the ones kept, in order.
  for (int i = 0; i < kept; ++i)
    ASSERT_EQ(out[i], "[12:00:00] Crash detected: task " + std::to_string(i) + "\n");
}

// A full queue must not keep a short restart line whose longer crash line
// was dropped: the kept text would not say which task was restarted.
TEST(OutputQueue, PairsAreKeptOrDroppedWhole) {
  const std::string crash = "\n[12:00:00] Crash detected: a task with a long name\n";
  const std::string restart = "[12:00:00] Process restarted successfully.\n";
  OutputQueue q;
  q.Budget = crash.size() + restart.size() + 2 * kOutputEntryCost + 40;
  EXPECT_TRUE(pushOutputs(q, {queuedDrawing("\r[Live] Restarts: 0")}));
  EXPECT_TRUE(pushOutputs(q, {queuedMessage(crash), queuedMessage(restart)}));
  // Room for the restart line alone, not for the pair.
  EXPECT_FALSE(pushOutputs(q, {queuedMessage(crash), queuedMessage(restart)}));
  EXPECT_FALSE(pushOutputs(q, {queuedMessage(crash + "x"), queuedMessage("")}));
  EXPECT_EQ(drain(q), (std::vector<std::string>{crash, restart}));

  q.Budget = crash.size() + restart.size() + 2 * kOutputEntryCost;
  EXPECT_TRUE(pushOutputs(q, {queuedMessage(crash), queuedMessage(restart)}));
  EXPECT_FALSE(pushOutputs(q, {queuedMessage(crash), queuedMessage(restart)}));
  EXPECT_EQ(drain(q), (std::vector<std::string>{crash, restart}));
}

TEST(OutputQueue, LastWordsIgnoreTheBudget) {
  OutputQueue q;
  q.Budget = 0;
  EXPECT_FALSE(pushOutputs(q, {queuedMessage("x")}));
  pushOutputAlways(q, queuedMessage("\n[Error] No valid tasks found in tasks.txt.\n"));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"\n[Error] No valid tasks found in tasks.txt.\n"}));
}

}  // namespace
