// The unit tests' entry. Beside what GoogleTest's own main does, a run in
// which no test ran fails: a filter left in the environment (GTEST_FILTER) or
// a build that lost its tests must not look like a pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each test skipped, with its reason, on standard error and in the file
// SENTREL_SKIP_LOG names, which the test command shows even where CTest keeps
// a passing test's output to itself.
void noteSkipped(const testing::UnitTest& unit) {
  const char* logName = std::getenv("SENTREL_SKIP_LOG");
  std::FILE* log = logName ? std::fopen(logName, "a") : nullptr;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestResult& result = *suite.GetTestInfo(j)->result();
      if (!result.Skipped()) continue;
      std::string reason;
      for (int k = 0; k < result.total_part_count(); ++k)
        if (result.GetTestPartResult(k).skipped()) reason = result.GetTestPartResult(k).message();
      std::string line = std::string("SKIPPED unit: ") + suite.name() + "." +
                         suite.GetTestInfo(j)->name() + ": " + reason + "\n";
      std::fputs(line.c_str(), stderr);
      if (log) std::fputs(line.c_str(), log);
    }
  }
  if (log) std::fclose(log);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  noteSkipped(unit);
  if (unit.successful_test_count() + unit.failed_test_count() == 0) {
    std::fprintf(stderr, "FAILED: no unit test ran (filter: %s)\n",
                 testing::GTEST_FLAG(filter).c_str());
    return 1;
  }
  return status;
}
