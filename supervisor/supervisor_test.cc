#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/command_rules.h"
#include "platform/command_rules_test_util.h"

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

// The line the restart hands to cmd, and the program that cmd's start then
// runs, as cmd.exe reads the line (no backslash escapes; & | < > ^ are
// operators outside quotes).
TEST(Restart, CommandLine) {
  struct Case {
    const char* Label;
    std::string ExePath;
    std::string Line;
    // The program cmd starts; nullopt where cmd cannot be given the path as
    // written (a quote inside it).
    std::optional<std::string> Program;
  };
  const Case cases[] = {
      {"plain", R"(C:\x\r.exe)", R"(cmd /C start "" C:\x\r.exe)", R"(C:\x\r.exe)"},
      {"blanks", R"(C:\Program Files\App\app.exe)",
       R"(cmd /C start "" "C:\Program Files\App\app.exe")", R"(C:\Program Files\App\app.exe)"},
      {"quoted", R"("C:\Tools\app.exe")", R"(cmd /C start "" C:\Tools\app.exe)",
       R"(C:\Tools\app.exe)"},
      {"quoted, blanks", R"("C:\Program Files\App\app.exe")",
       R"(cmd /C start "" "C:\Program Files\App\app.exe")", R"(C:\Program Files\App\app.exe)"},
      {"ampersand", R"(C:\R&D\app.exe)", R"(cmd /C start "" "C:\R&D\app.exe")",
       R"(C:\R&D\app.exe)"},
      {"quoted, ampersand", R"("C:\R&D\app.exe")", R"(cmd /C start "" "C:\R&D\app.exe")",
       R"(C:\R&D\app.exe)"},
      {"bar", R"(C:\a|b\app.exe)", R"(cmd /C start "" "C:\a|b\app.exe")", R"(C:\a|b\app.exe)"},
      {"less than", R"(C:\a<b\app.exe)", R"(cmd /C start "" "C:\a<b\app.exe")",
       R"(C:\a<b\app.exe)"},
      {"greater than", R"(C:\a>b\app.exe)", R"(cmd /C start "" "C:\a>b\app.exe")",
       R"(C:\a>b\app.exe)"},
      {"caret", R"(C:\a^b\app.exe)", R"(cmd /C start "" "C:\a^b\app.exe")", R"(C:\a^b\app.exe)"},
      {"tab", "C:\\a\tb.exe", "cmd /C start \"\" \"C:\\a\tb.exe\"", "C:\\a\tb.exe"},
      {"variable left to cmd", R"(%ProgramFiles%\App\app.exe)",
       R"(cmd /C start "" %ProgramFiles%\App\app.exe)", R"(%ProgramFiles%\App\app.exe)"},
      {"unicode", "C:\\程序\\记事本.exe", "cmd /C start \"\" C:\\程序\\记事本.exe",
       "C:\\程序\\记事本.exe"},
      {"empty", "", R"(cmd /C start "" "")", ""},
      {"two quotes only", R"("")", R"(cmd /C start "" "")", ""},
      {"one quote only", R"(")", R"(cmd /C start "" \")", std::nullopt},
      {"inner quote", R"(C:\a"b.exe)", R"(cmd /C start "" C:\a\"b.exe)", std::nullopt},
      {"leading quote only", R"("C:\x.exe)", R"(cmd /C start "" \"C:\x.exe)", std::nullopt},
      {"trailing quote only", R"(C:\x.exe")", R"(cmd /C start "" C:\x.exe\")", std::nullopt},
      {"only one pair removed", R"(""C:\x.exe"")", R"(cmd /C start "" \"C:\x.exe\")", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string line = platform::buildCommandLine("cmd", restartArguments(c.ExePath));
    EXPECT_EQ(line, c.Line) << c.Label;
    if (!c.Program) continue;
    std::vector<std::string> commands = platform::splitCmdCommands(line);
    ASSERT_EQ(commands.size(), 1u) << c.Label << ": " << line;
    std::vector<std::string> want = {"cmd", "/C", "start", "", *c.Program};
    EXPECT_EQ(platform::cmdWords(commands[0]), want) << c.Label << ": " << line;
  }
}

}  // namespace
