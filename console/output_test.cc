#include "console/output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/catalogue.h"
#include "console/format.h"
#include "tests/screen.h"
#include "text/utf8.h"
#include "text/width.h"

namespace {

// Writes `input` cut at `cuts` through one pending buffer.
std::string writeInPieces(std::string_view input, std::initializer_list<std::size_t> cuts,
                          text::Utf8Stream* pending) {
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
    text::Utf8Stream pending;
    EXPECT_EQ(repairForConsole(pending, c.In), c.Want) << c.Name;
    EXPECT_EQ(pending.Pending, c.Pending) << c.Name;
  }
}

TEST(ConsoleRepair, CharacterSplitBetweenWritesSurvives) {
  const std::string text = "[Live] 当前巡检: 记事本 \xF0\x9F\x98\x80!";
  std::string whole;
  text::Utf8Stream pending;
  whole = repairForConsole(pending, text);
  ASSERT_EQ(whole, text);
  for (std::size_t a = 0; a <= text.size(); ++a) {
    for (std::size_t b = a; b <= text.size(); ++b) {
      pending.Pending.clear();
      EXPECT_EQ(writeInPieces(text, {a, b}, &pending), text) << "cuts at " << a << ", " << b;
      EXPECT_EQ(pending.Pending, "");
    }
  }
}

TEST(ConsoleRepair, HeldBackBytesThatNeverCompleteBecomeReplacement) {
  text::Utf8Stream pending;
  EXPECT_EQ(repairForConsole(pending, "a\xE8"), "a");
  EXPECT_EQ(repairForConsole(pending, "b"),
            "\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(pending.Pending, "");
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

// A console behind the writer's sink: its screen, and what it was asked.
struct Console {
  Screen Shown;
  std::optional<int> Columns;  // what the window's width reads as
  text::WidthRules Rules;      // how the console says it counts columns
  ConsoleLine Line;
  OutputSink Sink;
  int Erasures = 0;
  std::string Plain;  // what went to a file or a pipe

  explicit Console(int width, bool canErase = true, bool console = true) : Columns(width) {
    Shown.Width = width;
    Sink.Console = console;
    Sink.CanErase = canErase;
    Sink.WriteConsole = [this](std::string_view utf8) { screenWrite(Shown, utf8); };
    Sink.EraseToLineEnd = [this] {
      ++Erasures;
      screenEraseToLineEnd(Shown);
    };
    Sink.WritePlain = [this](std::string_view bytes) { Plain.append(bytes); };
    Sink.Columns = [this] { return Columns; };
    Sink.Widths = [this] { return Rules; };
  }

  void write(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) writeOut(Line, Sink, e.Text, e.Drawing);
  }

  // The window takes a new width, as a console without reflow does: what
  // stood past its edge is gone.
  void resize(int width) {
    screenResize(Shown, width);
    Columns = width;
  }
};

// What a console `width` columns wide shows after the entries, put out by
// the writer.
std::vector<std::string> shown(const std::vector<Entry>& entries, int width = 80,
                               bool canErase = true, bool wrapAtOnce = false) {
  Console console(width, canErase);
  console.Shown.WrapAtOnce = wrapAtOnce;
  console.write(entries);
  return screenRows(console.Shown);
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
       {message("Tamlex v1.0 | Sentrel | sentrel.example\n"),
        message(std::string(50, '-').append("\n")), message(kStart + "\n")},
       {"Tamlex v1.0 | Sentrel | sentrel.example", std::string(50, '-'), kStart}},
  };
  // A terminal that cannot erase (TERM=dumb) must show the same.
  for (bool canErase : {true, false}) {
    for (const Case& c : cases)
      EXPECT_EQ(shown(c.Entries, 80, canErase), c.Rows) << c.Name << (canErase ? "" : ", dumb");
  }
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

// The longest start of a drawing, as a console shows it, that takes at most
// `columns` cells of the screen model (of the kind of `on`); as a row,
// without trailing blanks.
std::string cutTo(std::string_view drawing, int columns, const Screen& on = Screen()) {
  if (!drawing.empty() && drawing.front() == '\r') drawing.remove_prefix(1);
  std::string text = text::sanitizeUtf8(drawing);
  std::string_view rest = text;
  int used = 0;
  while (!rest.empty()) {
    text::Decoded d = text::decodeUtf8(rest);
    if (used + cellWidth(on, d.Code) > columns) break;
    used += cellWidth(on, d.Code);
    rest.remove_prefix(d.Length);
  }
  text.resize(text.size() - rest.size());
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Consoles as they count columns: a terminal, which erases or not, and a
// Windows console, which erases, wraps as soon as its last column is
// written and gives each UTF-16 unit a cell; each of them East Asian too,
// drawing ambiguous characters two columns wide. The writer is told so by
// the sink, as platform::consoleWidthRules tells it.
struct Kind {
  const char* Name;
  bool CanErase, WrapAtOnce, AmbiguousWide, Utf16Cells;

  Screen screen(int width) const {
    Screen s;
    s.Width = width;
    s.WrapAtOnce = WrapAtOnce;
    s.AmbiguousWide = AmbiguousWide;
    s.Utf16Cells = Utf16Cells;
    return s;
  }
  text::WidthRules rules() const { return text::WidthRules{AmbiguousWide, Utf16Cells}; }
};
const Kind kKinds[] = {
    {"terminal", true, false, false, false},
    {"dumb terminal", false, false, false, false},
    {"windows console", true, true, false, true},
    {"east asian terminal", true, false, true, false},
    {"east asian dumb terminal", false, false, true, false},
    {"east asian windows console", true, true, true, true},
};

// What a console of `kind`, `width` columns wide, shows after the entries,
// put out by the writer that counts columns by `rules`.
std::vector<std::string> shownOn(const Kind& kind, const std::vector<Entry>& entries, int width,
                                 text::WidthRules rules) {
  Console console(width, kind.CanErase);
  console.Shown = kind.screen(width);
  console.Rules = rules;
  console.write(entries);
  return screenRows(console.Shown);
}

const std::string kLongName = "Database backup service, nightly";  // 32 bytes, not cut
const std::string kCutZh = "一二三四五六七八九十\xE7\x94...";      // twelve characters, cut
// Ambiguous characters, which an East Asian console draws two columns wide.
const std::string kAmbiguous = "“备份”·夜间—é…";
// Characters outside the BMP: a flag of two regional indicators, each one
// column on a terminal and two on a Windows console, and an emoji.
const std::string kAstral = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 server \xF0\x9F\x98\x80";

// At every width the messages wrap as they would alone, and the drawing
// stands on the last row, cut to the window's width less one column: a
// drawing that wrapped would leave a row of itself above the next.
TEST(ConsoleScreen, DrawingNeverWiderThanTheWindow) {
  struct Name {
    const Locale* In;
    std::string Name;
  };
  const Name names[] = {
      {&enUS, kLongName},  {&enUS, "数据库备份服务中心"}, {&zhCN, "数据库备份服务中心"},
      {&zhCN, kCutZh},     {&enUS, "a数b据c库"},          {&enUS, ""},
      {&zhCN, kAmbiguous}, {&enUS, kAmbiguous},           {&enUS, kAstral},
  };
  for (int width = 10; width <= 120; ++width) {
    for (const Name& n : names) {
      const Locale& in = *n.In;
      const std::vector<Entry> entries = {message(kStart + "\n"),
                                          drawing(in, 0, ""),
                                          crash(in, n.Name),
                                          drawing(in, 0, n.Name),
                                          restart(in),
                                          drawing(in, 1, "Web"),
                                          drawing(in, 1, n.Name),
                                          crash(in, "Web"),
                                          restart(in),
                                          drawing(in, 2, n.Name),
                                          drawing(in, 22, "Web"),
                                          drawing(in, 2, n.Name)};
      for (const Kind& k : kKinds) {
        Screen want = k.screen(width);
        for (const Entry& e : entries)
          if (!e.Drawing) screenWrite(want, e.Text);
        screenWrite(want, cutTo(entries.back().Text, width - 1, want));
        EXPECT_EQ(shownOn(k, entries, width, k.rules()), screenRows(want))
            << "width " << width << ", " << n.Name << ", " << k.Name;
      }
    }
  }
}

// The model must show the fault that counting ambiguous characters as one
// column leaves on an East Asian console, and counting a character outside
// the BMP as one on a Windows console, or the table above would prove
// nothing: the drawing wraps, and its first row stays above the next one.
TEST(ConsoleScreen, NarrowCountWrapsOnWiderConsoles) {
  struct Case {
    const char* Name;
    std::string TaskName;
    const Kind* On;
    text::WidthRules Told;
  };
  const Case cases[] = {
      {"ambiguous counted narrow", kAmbiguous, &kKinds[3], {false, false}},
      {"ambiguous counted narrow on windows", kAmbiguous, &kKinds[5], {false, true}},
      {"outside the BMP counted narrow on windows", kAstral, &kKinds[2], {false, false}},
  };
  for (const Case& c : cases) {
    const Entry last = drawing(enUS, 1, c.TaskName);
    const int width = text::fitColumns(last.Text.substr(1), 1000).Columns + 1;
    const std::vector<Entry> entries = {drawing(enUS, 0, c.TaskName), last};
    EXPECT_EQ(shownOn(*c.On, entries, width, c.On->rules()).size(), 1u) << c.Name;
    EXPECT_GT(shownOn(*c.On, entries, width, c.Told).size(), 1u) << c.Name;
  }
}

// The width is read at each drawing: after a resize the next drawing fits
// the new window, and nothing of the one before stays.
TEST(ConsoleScreen, ResizeBetweenTwoDrawings) {
  struct Case {
    int From, To;
    std::string Name;
  };
  const Case cases[] = {
      {70, 30, kLongName}, {120, 10, kLongName},           {60, 12, "数据库备份服务中心"},
      {30, 70, kLongName}, {25, 26, "数据库备份服务中心"}, {80, 79, kLongName},
  };
  for (const Case& c : cases) {
    for (bool canErase : {true, false}) {
      Console console(c.From, canErase);
      console.write({drawing(enUS, 7, c.Name)});
      ASSERT_EQ(screenRows(console.Shown),
                std::vector<std::string>{cutTo(drawing(enUS, 7, c.Name).Text, c.From - 1)});
      console.resize(c.To);
      for (const char* name : {"Web", ""}) {
        console.write({drawing(enUS, 8, name)});
        EXPECT_EQ(screenRows(console.Shown),
                  std::vector<std::string>{cutTo(drawing(enUS, 8, name).Text, c.To - 1)})
            << c.From << " to " << c.To << ", " << name << (canErase ? "" : ", dumb");
      }
      // A message then takes the drawing's place from column 0.
      console.write({drawing(enUS, 9, c.Name), restart(enUS)});
      Screen want;
      want.Width = c.To;
      screenWrite(want, restart(enUS).Text);
      EXPECT_EQ(screenRows(console.Shown), screenRows(want))
          << c.From << " to " << c.To << (canErase ? "" : ", dumb");
    }
  }
}

// A terminal that cannot erase never gets the erase: blanks over what the
// drawing before took, then "\r". A window whose width cannot be read gets
// every drawing whole.
TEST(ConsoleScreen, DumbTerminalAndUnknownWidth) {
  const std::vector<Entry> entries = {drawing(enUS, 0, kLongName), drawing(enUS, 0, "Web"),
                                      crash(enUS, "Web"), drawing(zhCN, 1, "数据库"),
                                      drawing(zhCN, 1, "")};
  Console dumb(80, false);
  dumb.write(entries);
  EXPECT_EQ(dumb.Erasures, 0);
  Console erasing(80, true);
  erasing.write(entries);
  EXPECT_EQ(erasing.Erasures, 5);
  EXPECT_EQ(screenRows(dumb.Shown), screenRows(erasing.Shown));

  Console unknown(200);
  unknown.Columns = std::nullopt;
  const std::string wide = std::string(150, 'x');
  unknown.write({drawing(enUS, 0, wide), drawing(enUS, 0, "Web"), drawing(enUS, 0, wide)});
  EXPECT_EQ(screenRows(unknown.Shown), std::vector<std::string>{kLive + "0 | Monitoring: " + wide});
}

// A file or a pipe gets every entry whole, byte for byte, whatever the
// window's width.
TEST(ConsoleScreen, FileGetsEveryEntryWhole) {
  const std::vector<Entry> entries = {message(kStart + "\n"),   drawing(enUS, 0, kLongName),
                                      crash(enUS, kLongName),   restart(enUS),
                                      drawing(zhCN, 1, kCutZh), drawing(zhCN, 1, "数据库")};
  std::string want;
  for (const Entry& e : entries) want += e.Text;
  for (bool canErase : {true, false}) {
    Console file(10, canErase, false);
    file.write(entries);
    EXPECT_EQ(file.Plain, want);
    EXPECT_EQ(screenRows(file.Shown), std::vector<std::string>{});
    EXPECT_EQ(file.Erasures, 0);
  }
}

}  // namespace
