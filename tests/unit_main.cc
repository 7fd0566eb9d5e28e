// The unit tests' entry. Beside what GoogleTest's own main does, a run in
// which no test ran fails: a filter left in the environment (GTEST_FILTER) or
// a build that lost its tests must not look like a pass.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.successful_test_count() + unit.failed_test_count() == 0) {
    std::fprintf(stderr, "FAILED: no unit test ran (filter: %s)\n",
                 testing::GTEST_FLAG(filter).c_str());
    return 1;
  }
  return status;
}
