#include "console/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/catalogue.h"
#include "console/format.h"
#include "tests/screen.h"

namespace {

// Writes `input` cut at `cuts` through one pending buffer.
std::string writeInPieces(std::string_view input, std::initializer_list<std::size_t> cuts,
                          std::string* pending) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    out += repairForConsole(*pending, input.substr(at, cut - at));
    at = cut;
  }
  out += repairForConsole(*pending, input.substr(at));
  return out;
}

TEST(ConsoleRepair, InvalidBytesShowAsReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* Name;
    std::string In;
    std::string Want;
    std::string Pending;
  };
  const Case cases[] = {
      {"ascii", "abc", "abc", ""},
      {"chinese", "记事本", "记事本", ""},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r + "b", ""},
      {"each bad byte counts", "\xC0\xAF", r + r, ""},
      {"surrogate", "\xED\xA0\x80", r + r + r, ""},
      {"cut character held back", "ab\xE8\xAE", "ab", "\xE8\xAE"},
      {"four-byte lead held back", "\xF0\x9F\x98", "", "\xF0\x9F\x98"},
      {"bad lead not held", "a\xF5", "a" + r, ""},
      {"broken sequence then end", "\xE8\x41\xE8", r + "A", "\xE8"},
      // The status line cuts a Chinese name inside a character, then "...".
      {"cut name", "十\xE7\x94...", "十" + r + r + "...", ""},
  };
  for (const Case& c : cases) {
    std::string pending;
    EXPECT_EQ(repairForConsole(pending, c.In), c.Want) << c.Name;
    EXPECT_EQ(pending, c.Pending) << c.Name;
  }
}

TEST(ConsoleRepair, CharacterSplitBetweenWritesSurvives) {
  const std::string text = "[Live] 当前巡检: 记事本 \xF0\x9F\x98\x80!";
  std::string whole;
  std::string pending;
  whole = repairForConsole(pending, text);
  ASSERT_EQ(whole, text);
  for (std::size_t a = 0; a <= text.size(); ++a) {
    for (std::size_t b = a; b <= text.size(); ++b) {
      pending.clear();
      EXPECT_EQ(writeInPieces(text, {a, b}, &pending), text) << "cuts at " << a << ", " << b;
      EXPECT_EQ(pending, "");
    }
  }
}

TEST(ConsoleRepair, HeldBackBytesThatNeverCompleteBecomeReplacement) {
  std::string pending;
  EXPECT_EQ(repairForConsole(pending, "a\xE8"), "a");
  EXPECT_EQ(repairForConsole(pending, "b"),
            "\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(pending, "");
}

// One entry as the writer gets it.
struct Entry {
  std::string Text;
  bool Drawing = false;
};

Entry drawing(const Locale& locale, int restarts, std::string_view name) {
  return {formatMessage("\r[Live] %s", {formatMessage(locale.StatusLabel, {restarts, name})}),
          true};
}
Entry crash(const Locale& locale, std::string_view name) {
  return {formatMessage("\n[12:01:09] %s: %s\n", {locale.CrashDetected, name})};
}
Entry restart(const Locale& locale) {
  return {formatMessage("[12:01:10] %s\n", {locale.RestartSuccess})};
}
Entry message(std::string_view text) { return {std::string(text)}; }

// What a console shows after the entries, put out as the writer does.
std::vector<std::string> shown(const std::vector<Entry>& entries) {
  Screen screen;
  bool drawingShown = false;
  std::string pending;
  for (const Entry& e : entries) {
    ConsoleStep step = planConsoleEntry(drawingShown, e.Text, e.Drawing);
    if (step.EraseLine) {
      screenWrite(screen, repairForConsole(pending, "\r"));
      screenEraseToLineEnd(screen);
    }
    screenWrite(screen, repairForConsole(pending, step.Text));
  }
  return screenRows(screen);
}

// What it would show of the entries' bytes as they are, as a file gets them.
std::vector<std::string> shownPlain(const std::vector<Entry>& entries) {
  Screen screen;
  for (const Entry& e : entries) screenWrite(screen, e.Text);
  return screenRows(screen);
}

const std::string kStart = "[Start] Duruzoza running. Press Ctrl+C to exit.";
const std::string kStartZh = "[Start] 守护任务运行中，按 Ctrl+C 退出程序。";
const std::string kCrashedAt = "[12:01:09] Crash detected: ";
const std::string kRestarted = "[12:01:10] Process restarted successfully.";
const std::string kLive = "[Live] Restarts: ";
const std::string kLiveZh = "[Live] 自动拉起次数: ";

TEST(ConsoleScreen, EveryMessageFromColumnZeroAndNoStaleText) {
  const Locale& en = enUS;
  const Locale& zh = zhCN;
  struct Case {
    const char* Name;
    std::vector<Entry> Entries;
    std::vector<std::string> Rows;
  };
  const Case cases[] = {
      {"crash, drawing, restart",
       {message(kStart + "\n"), drawing(en, 0, ""), crash(en, "Web server"), drawing(en, 0, ""),
        restart(en), drawing(en, 1, "Web server")},
       {kStart, "", kCrashedAt + "Web server", kRestarted, kLive + "1 | Monitoring: Web server"}},
      {"crash and restart with no drawing between",
       {message(kStart + "\n"), drawing(en, 0, ""), crash(en, "Web"), restart(en),
        drawing(en, 1, "Web")},
       {kStart, "", kCrashedAt + "Web", kRestarted, kLive + "1 | Monitoring: Web"}},
      {"two tasks, drawings everywhere",
       {message(kStart + "\n"), drawing(en, 0, ""), crash(en, "Web"), drawing(en, 0, ""),
        restart(en), drawing(en, 1, "Web"), crash(en, "Database backup service"),
        drawing(en, 1, "Web"), drawing(en, 1, "Web"), restart(en),
        drawing(en, 2, "Database backup service")},
       {kStart, "", kCrashedAt + "Web", kRestarted, "", kCrashedAt + "Database backup service",
        kRestarted, kLive + "2 | Monitoring: Database backup service"}},
      {"long name, then a short one",
       {drawing(en, 4, "Database backup service"), drawing(en, 4, "Web")},
       {kLive + "4 | Monitoring: Web"}},
      {"count shrinks nothing: ten, then a shorter name",
       {drawing(en, 9, "Web"), drawing(en, 10, "Web")},
       {kLive + "10 | Monitoring: Web"}},
      {"chinese names of different widths",
       {drawing(zh, 3, "数据库备份服务器集群"), drawing(zh, 3, "网站服务"), drawing(zh, 3, "网")},
       {kLiveZh + "3 | 当前巡检: 网"}},
      {"chinese name after an english one, and back",
       {drawing(en, 1, "Database backup service"), drawing(en, 1, "网站"),
        drawing(en, 1, "数据库备份服务"), drawing(en, 1, "Web")},
       {kLive + "1 | Monitoring: Web"}},
      {"cut chinese name, then a short one",
       {drawing(zh, 0, "一二三四五六七八九十\xE7\x94..."), drawing(zh, 0, "乙")},
       {kLiveZh + "0 | 当前巡检: 乙"}},
      {"cut chinese name stays whole",
       {drawing(zh, 0, "乙"), drawing(zh, 0, "一二三四五六七八九十\xE7\x94...")},
       {kLiveZh + "0 | 当前巡检: 一二三四五六七八九十\uFFFD\uFFFD..."}},
      {"chinese label: crash, drawing, restart",
       {message(kStartZh + "\n"), drawing(zh, 0, "数据库备份服务"), crash(zh, "网站"),
        drawing(zh, 0, "数据库备份服务"), restart(zh), drawing(zh, 1, "网站")},
       {kStartZh, "", "[12:01:09] 检测到异常退出: 网站", "[12:01:10] 进程已重新拉起。",
        kLiveZh + "1 | 当前巡检: 网站"}},
      {"error at start-up after a drawing",
       {message(kStart + "\n"), drawing(en, 0, ""),
        message("\n[Error] No valid tasks found in tasks.txt.\n")},
       {kStart, "", "[Error] No valid tasks found in tasks.txt."}},
      {"messages alone are untouched",
       {message("Tamlex v1.0 | Sentrel | sentrel.example\n"), message(std::string(50, '-') + "\n"),
        message(kStart + "\n")},
       {"Tamlex v1.0 | Sentrel | sentrel.example", std::string(50, '-'), kStart}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.Entries), c.Rows) << c.Name;
}

// The model must show the faults of the plain bytes, or the table above
// would prove nothing.
TEST(ConsoleScreen, PlainBytesGlueAndLeaveTails) {
  const Locale& en = enUS;
  std::vector<std::string> glued =
      shownPlain({drawing(en, 0, ""), crash(en, "Web"), drawing(en, 0, ""), restart(en)});
  ASSERT_EQ(glued.size(), 3u);
  EXPECT_EQ(glued[2], kLive + "0 | Monitoring: " + kRestarted);
  EXPECT_EQ(shownPlain({drawing(en, 0, "Database backup service"), drawing(en, 0, "Web")}),
            std::vector<std::string>{kLive + "0 | Monitoring: Webabase backup service"});
  // A wide character half overwritten leaves a blank, not half a character.
  EXPECT_EQ(shownPlain({drawing(zhCN, 0, "数据库"), drawing(zhCN, 0, "a")}),
            std::vector<std::string>{kLiveZh + "0 | 当前巡检: a 据库"});
}

TEST(ConsoleScreen, PlanKeepsWhatTheLineHolds) {
  struct Case {
    const char* Name;
    bool Before;  // the line holds a drawing
    const char* Text;
    bool Drawing;
    bool Erase;
    const char* Out;
    bool After;
  };
  const Case cases[] = {
      {"drawing on a fresh line", false, "\r[Live] x", true, true, "[Live] x", true},
      {"drawing over a drawing", true, "\r[Live] x", true, true, "[Live] x", true},
      {"drawing without its return", false, "[Live] x", true, true, "[Live] x", true},
      {"message after a drawing", true, "a\n", false, true, "a\n", false},
      {"message after a message", false, "a\n", false, false, "a\n", false},
      {"nothing leaves the drawing alone", true, "", false, false, "", true},
  };
  for (const Case& c : cases) {
    bool drawingShown = c.Before;
    ConsoleStep step = planConsoleEntry(drawingShown, c.Text, c.Drawing);
    EXPECT_EQ(step.EraseLine, c.Erase) << c.Name;
    EXPECT_EQ(step.Text, c.Out) << c.Name;
    EXPECT_EQ(drawingShown, c.After) << c.Name;
  }
}

}  // namespace
