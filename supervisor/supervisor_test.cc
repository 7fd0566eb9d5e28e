#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "supervisor/cmd_model_test_util.h"

namespace {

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
      {"trailing backslash", R"(C:\Dir\)", R"(cmd /C start "" C:\Dir\)", R"(C:\Dir\)"},
      // The backslash before the closing quote is doubled so that a program
      // built with the C runtime would not read it as escaping the quote;
      // cmd keeps both, and a doubled separator names the same folder.
      {"trailing backslash, blanks", R"(C:\My Dir\)", R"(cmd /C start "" "C:\My Dir\\")",
       R"(C:\My Dir\\)"},
      {"quoted, trailing backslash", R"("C:\My Dir\")", R"(cmd /C start "" "C:\My Dir\\")",
       R"(C:\My Dir\\)"},
      {"empty", "", R"(cmd /C start "" "")", ""},
      {"two quotes only", R"("")", R"(cmd /C start "" "")", ""},
      {"one quote only", R"(")", R"(cmd /C start "" \")", std::nullopt},
      {"inner quote", R"(C:\a"b.exe)", R"(cmd /C start "" C:\a\"b.exe)", std::nullopt},
      {"leading quote only", R"("C:\x.exe)", R"(cmd /C start "" \"C:\x.exe)", std::nullopt},
      {"trailing quote only", R"(C:\x.exe")", R"(cmd /C start "" C:\x.exe\")", std::nullopt},
      {"only one pair removed", R"(""C:\x.exe"")", R"(cmd /C start "" \"C:\x.exe\")", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string line = restartCommandLine(c.ExePath);
    EXPECT_EQ(line, c.Line) << c.Label;
    if (!c.Program) continue;
    std::vector<std::string> commands = splitCmdCommands(line);
    ASSERT_EQ(commands.size(), 1u) << c.Label << ": " << line;
    std::vector<std::string> want = {"cmd", "/C", "start", "", *c.Program};
    EXPECT_EQ(cmdWords(commands[0]), want) << c.Label << ": " << line;
  }
}

// Whatever a path holds of cmd's operators, blanks and variables, start must
// see that very path in one single command.
TEST(Restart, CmdReadsThePathWhole) {
  const std::string alphabet = "a&|<>^ %";
  std::vector<std::string> level = {""};
  for (int length = 0; length <= 3; ++length) {
    std::vector<std::string> next;
    for (const std::string& path : level) {
      std::string line = restartCommandLine(path);
      std::vector<std::string> commands = splitCmdCommands(line);
      ASSERT_EQ(commands.size(), 1u) << line;
      std::vector<std::string> want = {"cmd", "/C", "start", "", path};
      ASSERT_EQ(cmdWords(commands[0]), want) << line;
      for (char c : alphabet) next.push_back(path + c);
    }
    level = next;
  }
}

// The system a pass talks to, answering from the row of a table and noting
// what it was asked.
struct FakeSystem : PassSystem {
  std::optional<bool> Answer;
  bool ShellStarts = false;
  std::vector<std::string> Asked, Started;
  std::optional<bool> isRunning(std::string_view processName) override {
    Asked.emplace_back(processName);
    return Answer;
  }
  bool restart(std::string_view exePath) override {
    Started.emplace_back(exePath);
    return ShellStarts;
  }
};

TEST(Pass, PolicyAndWhatItReports) {
  struct Case {
    const char* Label;
    std::optional<bool> Answer;
    bool ShellStarts;
    PassResult Result;
    std::vector<std::string> Messages;
    int Restarts;
  };
  const Case cases[] = {
      {"no answer: nothing printed, nothing started",
       std::nullopt,
       true,
       PassResult::NoAnswer,
       {},
       0},
      {"running", true, true, PassResult::Running, {}, 0},
      {"missing, shell started",
       false,
       true,
       PassResult::Restarted,
       {"\n[09:05:07] Crash detected: Web server\n",
        "[09:05:07] Process restarted successfully.\n"},
       1},
      {"missing, shell not started",
       false,
       false,
       PassResult::NotRestarted,
       {"\n[09:05:07] Crash detected: Web server\n"},
       0},
  };
  const Task task{"Web server", "nginx.exe", R"(C:\nginx\nginx.exe)", 1};
  for (const Case& c : cases) {
    FakeSystem system;
    system.Answer = c.Answer;
    system.ShellStarts = c.ShellStarts;
    PassResult result = runPass(task, system);
    EXPECT_EQ(result, c.Result) << c.Label;
    EXPECT_EQ(system.Asked, std::vector<std::string>{"nginx.exe"}) << c.Label;
    bool missing = c.Answer == false;
    ASSERT_EQ(system.Started.size(), missing ? 1u : 0u) << c.Label;
    if (missing) {
      EXPECT_EQ(system.Started[0], task.ExePath) << c.Label;
    }

    PassReport report = reportPass(task, result, 1, enUS, "09:05:07");
    EXPECT_EQ(report.Messages, c.Messages) << c.Label;
    EXPECT_EQ(report.Restarts, c.Restarts) << c.Label;
    EXPECT_EQ(report.Monitoring, "Web server") << c.Label;
  }
}

TEST(Pass, ChineseWording) {
  const Task task{"守护监控", "a.exe", "", 1};
  PassReport report = reportPass(task, PassResult::Restarted, 0, zhCN, "23:59:59");
  EXPECT_EQ(report.Messages, (std::vector<std::string>{"\n[23:59:59] 检测到异常退出: 守护监控\n",
                                                       "[23:59:59] 进程已重新拉起。\n"}));
  report = reportPass(task, PassResult::NoAnswer, kUnansweredNotice, zhCN, "23:59:59");
  EXPECT_EQ(report.Messages,
            (std::vector<std::string>{"\n[23:59:59] 进程列表无应答，未拉起任何程序: 守护监控\n"}));
}

// Passes without an answer, in a row: the notice comes once at the third,
// never again in that run however long, and again in a new run after an
// answer. A notice that the output could not take (out of memory, or full)
// comes again at the next pass, until one is handed over. It changes
// neither the count nor the name shown.
TEST(Pass, NoticeOfNoAnswer) {
  using R = PassResult;
  const Task task{"Web server", "nginx.exe", "", 1};
  struct Step {
    R Result;
    bool Handed = true;  // the output took the pass's messages
  };
  const std::vector<Step> passes = {
      {R::NoAnswer}, {R::NoAnswer},        {R::NoAnswer},        {R::NoAnswer},  {R::NoAnswer},
      {R::Running},  {R::NoAnswer},        {R::NoAnswer},        {R::Restarted}, {R::NoAnswer},
      {R::NoAnswer}, {R::NoAnswer},        {R::NoAnswer},        {R::Running},   {R::NoAnswer},
      {R::NoAnswer}, {R::NoAnswer, false}, {R::NoAnswer, false}, {R::NoAnswer},  {R::NoAnswer},
      {R::NoAnswer}};
  const std::vector<int> noticeAt = {2, 11, 16, 17, 18};
  std::vector<int> notices;
  int unanswered = 0;
  for (int i = 0; i < static_cast<int>(passes.size()); ++i) {
    unanswered = countUnanswered(unanswered, passes[i].Result);
    PassReport report = reportPass(task, passes[i].Result, unanswered, enUS, "09:05:07");
    unanswered = countHandedOver(unanswered, passes[i].Handed);
    EXPECT_EQ(report.Monitoring, "Web server");
    if (passes[i].Result != R::NoAnswer) continue;
    EXPECT_EQ(report.Restarts, 0);
    if (report.Messages.empty()) continue;
    notices.push_back(i);
    EXPECT_EQ(report.Messages,
              std::vector<std::string>{
                  "\n[09:05:07] No answer from the process list, nothing started: Web server\n"});
  }
  EXPECT_EQ(notices, noticeAt);
  // A run that lasts for ever gives one notice: the count stops growing.
  for (int i = 0; i < 1000; ++i) unanswered = countUnanswered(unanswered, R::NoAnswer);
  EXPECT_NE(unanswered, kUnansweredNotice);
}

}  // namespace
