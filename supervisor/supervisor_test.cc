#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

namespace {

TEST(Probe, OutputShowsProcess) {
  struct Case {
    const char* Name;
    std::string Output;
    std::string Process;
    bool Running;
  };
  const std::string none = "INFO: No tasks are running which match the specified criteria.\r\n";
  const Case cases[] = {
      {"csv line", "\"notepad.exe\",\"1234\",\"Console\",\"1\",\"0 K\"\r\n", "notepad.exe", true},
      {"no match", none, "notepad.exe", false},
      {"empty output", "", "notepad.exe", false},
      {"empty name always runs", "", "", true},
      {"letter case", "\"notepad.exe\",\"1\"", "NOTEPAD.EXE", true},
      {"letter case in output", "\"NOTEPAD.EXE\",\"1\"", "notepad.exe", true},
      // A substring test over the whole output: a name inside the no-match
      // message counts as running.
      {"name inside the info line", none, "criteria", true},
      {"long name not cut", "\"a-long-program-name-of-30-char\",\"7\"",
       "a-long-program-name-of-30-char", true},
      {"gbk output", "\"\xBC\xC7\xCA\xC2\xB1\xBE.exe\",\"1\"", "记事本.exe", true},
      {"gbk no match line", "\xD0\xC5\xCF\xA2: \xC3\xBB\xD3\xD0", "记事本.exe", false},
      {"invalid bytes in name never match", "\"a.exe\"",
       "\xFF"
       "a.exe",
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outputShowsProcess(c.Output, c.Process), c.Running) << c.Name;
}

}  // namespace
