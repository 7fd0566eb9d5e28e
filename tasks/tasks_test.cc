#include "tasks/tasks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/catalogue.h"

namespace {

constexpr std::int64_t kOneSecond = 1'000'000'000;

struct LineCase {
  const char* Name;
  std::string Line;
  std::optional<Task> Want;
};

Task task(const char* name, const char* process, const char* path, std::int64_t interval) {
  return Task{name, process, path, interval};
}

TEST(TaskLine, Table) {
  const LineCase cases[] = {
      {"plain", "Web | nginx | /usr/sbin/nginx | 5s",
       task("Web", "nginx", "/usr/sbin/nginx", 5 * kOneSecond)},
      {"no blanks", "a|b|c|1m", task("a", "b", "c", 60 * kOneSecond)},
      {"blanks inside a field stay", "  My App |my app.exe|C:\\Program Files\\My App\\a.exe|1h ",
       task("My App", "my app.exe", "C:\\Program Files\\My App\\a.exe", 3600 * kOneSecond)},
      {"fifth field ignored", "a | b | c | 2s | extra | more", task("a", "b", "c", 2 * kOneSecond)},
      {"empty fields", "|||", task("", "", "", 10 * kOneSecond)},
      {"empty process name", "a||c|1s", task("a", "", "c", kOneSecond)},
      {"quotes kept", "a | b | \"C:\\x y\\z.exe\" | 1s",
       task("a", "b", "\"C:\\x y\\z.exe\"", kOneSecond)},
      {"hash inside is text", "a#1 | b | c#d | 1s", task("a#1", "b", "c#d", kOneSecond)},
      {"negative interval", "a | b | c | -1s", task("a", "b", "c", -kOneSecond)},
      {"bare number gets the default", "a | b | c | 5", task("a", "b", "c", 10 * kOneSecond)},
      {"zero gets the default", "a | b | c | 0s", task("a", "b", "c", 10 * kOneSecond)},
      {"invalid gets the default", "a | b | c | Interval(s/m/h)",
       task("a", "b", "c", 10 * kOneSecond)},
      {"space inside interval", "a | b | c | 1h 30m", task("a", "b", "c", 10 * kOneSecond)},
      {"unicode blanks trimmed",
       "\xE3\x80\x80"
       "a\xC2\xA0|\xE2\x80\x8A"
       "b|c|1s\xE2\x80\xA9",
       task("a", "b", "c", kOneSecond)},
      {"tabs and form feeds", "\ta\v|\fb|c\r|1s", task("a", "b", "c", kOneSecond)},
      {"zero-width space is not blank",
       "\xE2\x80\x8B"
       "a|b|c|1s",
       task("\xE2\x80\x8B"
            "a",
            "b", "c", kOneSecond)},
      {"invalid byte stops trimming", "\xFF a |b|c|1s", task("\xFF a", "b", "c", kOneSecond)},
      {"a mark after the first line keeps a comment a task",
       "\xEF\xBB\xBF# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)",
       task("\xEF\xBB\xBF# TaskName", "ProcessName", "ExeFullPath", 10 * kOneSecond)},
      {"nul byte", std::string("a | b\0 | c | 1s", 15), std::nullopt},
      {"nul byte in an ignored field", std::string("a | b | c | 1s | \0", 18), std::nullopt},
      {"comment", "# a | b | c | 1s", std::nullopt},
      {"indented comment", " \t# a | b | c | 1s", std::nullopt},
      {"blank", " \t ", std::nullopt},
      {"empty", "", std::nullopt},
      {"three fields", "a | b | c", std::nullopt},
      {"two separators", "||", std::nullopt},
  };
  for (const LineCase& c : cases) {
    std::optional<Task> got = parseTaskLine(c.Line);
    ASSERT_EQ(got.has_value(), c.Want.has_value()) << c.Name;
    if (!got) continue;
    EXPECT_EQ(got->Name, c.Want->Name) << c.Name;
    EXPECT_EQ(got->ProcessName, c.Want->ProcessName) << c.Name;
    EXPECT_EQ(got->ExePath, c.Want->ExePath) << c.Name;
    EXPECT_EQ(got->Interval, c.Want->Interval) << c.Name;
  }
}

// Lines that are not UTF-8 kept as they are, as on Linux.
std::optional<std::string> keepBytes(std::string_view line) { return std::string(line); }

// "Name/ProcessName/ExePath;" for each task read from `data`, handed out
// `chunk` bytes at a time.
std::string readAll(const std::string& data, std::size_t chunk = 1 << 20,
                    const ConvertFn& fromAnsi = keepBytes) {
  std::string out;
  std::size_t pos = 0;
  for (const Task& t : readTasks(
           [&](char*buf, std::size_t size) {
             std::size_t n = std::min({size, chunk, data.size() - pos});
             data.copy(buf, n, pos);
             pos += n;
             return static_cast<long>(n);
           },
           fromAnsi))
    out += t.Name + "/" + t.ProcessName + "/" + t.ExePath + ";";
  return out;
}

// Each byte followed by a NUL: ASCII text as UTF-16LE.
std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

TEST(TaskFile, ByteOrderMarkAndNulBytes) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string header = "# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)";
  struct Case {
    const char* Label;
    std::string Data;
    std::string Want;
  };
  const Case cases[] = {
      {"bom before a comment", bom + header + "\nW | q.exe | C:\\q.exe | 10s\n",
       "W/q.exe/C:\\q.exe;"},
      {"bom before a comment, crlf", bom + header + "\r\nW | q.exe | C:\\q.exe | 10s\r\n",
       "W/q.exe/C:\\q.exe;"},
      {"bom before an indented comment", bom + "  # a | b | c | 1s\n", ""},
      {"bom before a task", bom + "a | b | c | 1s\n", "a/b/c;"},
      {"bom alone", bom, ""},
      {"bom on an empty first line", bom + "\n" + bom + "a | b | c | 1s\n", bom + "a/b/c;"},
      {"second mark stays", bom + bom + "# a | b | c | 1s\n", bom + "# a/b/c;"},
      {"mark in the middle stays", "a | b | c | 1s\n" + bom + header + "\n",
       "a/b/c;" + bom + "# TaskName/ProcessName/ExeFullPath;"},
      {"mark inside the first line stays", "a" + bom + " | b | c | 1s\n", "a" + bom + "/b/c;"},
      {"half a mark stays", "\xEF\xBB# a | b | c | 1s\n", "\xEF\xBB# a/b/c;"},
      {"nul line between two good lines",
       std::string("a | b | c | 1s\nx | y\0 | z | 1s\nd | e | f | 1s\n", 46), "a/b/c;d/e/f;"},
      {"utf-16 file", "\xFF\xFE" + utf16("a | b | c | 1s\r\n"), ""},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 4096}) {
      EXPECT_EQ(readAll(c.Data, chunk), c.Want) << c.Label << ", chunk " << chunk;
    }
  }
}

// Windows-1252 for the bytes these tests use; any other byte above ASCII
// stands for no character.
std::optional<std::string> fake1252(std::string_view line) {
  static const std::map<unsigned char, std::string> high = {
      {0x80, "€"}, {0x9C, "œ"}, {0xA0, "\u00A0"}, {0xC3, "Ã"}, {0xDC, "Ü"}};
  std::string out;
  for (char c : line) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (auto it = high.find(b); it != high.end()) {
      out += it->second;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

TEST(TaskFile, LinesNotUtf8AreConverted) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string longName(65500, '\xDC'), longWant;
  const std::string tooLong(65536, '\xDC');
  for (std::size_t i = 0; i < longName.size(); ++i) longWant += "Ü";
  struct Case {
    const char* Label;
    std::string Data;
    std::string Want;
  };
  const Case cases[] = {
      {"valid UTF-8 byte for byte", "Übung | ü.exe | C:\\Übung\\ü.exe | 1s\n",
       "Übung/ü.exe/C:\\Übung\\ü.exe;"},
      {"replacement character written as UTF-8 kept", "a\uFFFD | b | c | 1s\n", "a\uFFFD/b/c;"},
      {"code page line",
       "\xDC"
       "bung | x.exe | C:\\\xDC"
       "bung\\x.exe | 2s\n",
       "Übung/x.exe/C:\\Übung\\x.exe;"},
      {"line mixing UTF-8 and the code page converted whole",
       "\xC3\x9C"
       "bung | x.exe | C:\\\xDC"
       "bung\\x.exe | 2s\n",
       "Ãœbung/x.exe/C:\\Übung\\x.exe;"},
      {"euro sign, the code page's first byte above ASCII",
       "Preis \x80 | p.exe | C:\\\x80\\p.exe | 1s\n", "Preis €/p.exe/C:\\€\\p.exe;"},
      {"each line decided alone", "Ü | a | b | 1s\n\xDC | c | d | 1s\nÜ | e | f | 1s\n",
       "Ü/a/b;Ü/c/d;Ü/e/f;"},
      {"no text in the code page: no task", "a | b | C:\\\x81.exe | 1s\nc | d | \xDC | 1s\n",
       "c/d/Ü;"},
      {"blanks of the code page trimmed",
       "\xA0"
       "a\xA0| \xDC | c\xA0 | 1s\n",
       "a/Ü/c;"},
      {"mark skipped before the line is converted", bom + "\xDC | b | c | 1s\n", "Ü/b/c;"},
      {"mark skipped before a comment in the code page", bom + "# \xDC | b | c | 1s\n", ""},
      {"comment in the code page", "# \xDC | b | c | 1s\n", ""},
      {"nul line in the code page skipped",
       std::string("\xDC | b\0 | c | 1s\nd | e | f | 1s\n", 30), "d/e/f;"},
      {"line limit counts the bytes read", longName + " | b | c | 1s\nd | e | f | 1s\n",
       longWant + "/b/c;d/e/f;"},
      {"longer line stops reading as before", tooLong + "\nd | e | f | 1s\n", ""},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 4096}) {
      // The reader looks through all it holds after every read: byte by byte
      // only where that stays quick.
      if (chunk == 1 && c.Data.size() > 4096) continue;
      EXPECT_EQ(readAll(c.Data, chunk, fake1252), c.Want) << c.Label << ", chunk " << chunk;
    }
  }
}

TEST(TaskFile, CrlfReadsLikeLf) {
  auto names = [](std::string data) {
    std::string out;
    std::size_t pos = 0;
    for (const Task& t : readTasks(
             [&](char*buf, std::size_t size) {
               std::size_t n = std::min(size, data.size() - pos);
               data.copy(buf, n, pos);
               pos += n;
               return static_cast<long>(n);
             },
             keepBytes))
      out += t.Name + "=" + t.ExePath + ";";
    return out;
  };
  const std::string lf = "# c\na | b | c | 1s\n\nd | e | f | 1s\nd | e | f | 1s";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(names(lf), "a=c;d=f;d=f;");
  EXPECT_EQ(names(crlf), names(lf));
}

// The command a refusal shows must run as printed: a path pasted into a
// shell or into a Command Prompt stays one word.
TEST(TaskFile, RefusalsShowACommandThatRuns) {
  const std::pair<std::string, std::string> words[] = {
      {"/srv/sentrel/tasks.txt", "/srv/sentrel/tasks.txt"},
      {"/home/ann/my tasks", "'/home/ann/my tasks'"},
      {"/tmp/it's", "'/tmp/it'\\''s'"},
      {"/tmp/$(reboot)", "'/tmp/$(reboot)'"},
      {"/srv/\xE4\xB8\xAD", "/srv/\xE4\xB8\xAD"},
      {"/srv/\xFF", "/srv/\xEF\xBF\xBD"},
      {"", "''"},
  };
  for (const auto& [path, word] : words) EXPECT_EQ(shellWord(path), word) << path;

  Locale saved = currLocale;
  currLocale = enUS;
  const std::pair<platform::FileTrust, std::string> refusals[] = {
      {{platform::TrustFault::OthersWrite, "/srv/a b", {}, {}},
       "Every user can change /srv/a b, so the tasks in tasks.txt are not run. To let only its "
       "owner change it, run: chmod o-w '/srv/a b'"},
      {{platform::TrustFault::WindowsRights, "C:\\Watch", "S-1-5-11", {}},
       "Users other than the administrators can change C:\\Watch, so the tasks in tasks.txt are "
       "not run. To take their rights away, run: icacls \"C:\\Watch\" /inheritance:d /remove:g "
       "*S-1-5-11"},
      {{platform::TrustFault::WindowsRights, "C:\\", "S-1-1-0", {}},
       "Users other than the administrators can change C:\\, so the tasks in tasks.txt are not "
       "run. To take their rights away, run: icacls \"C:\\\\\" /inheritance:d /remove:g "
       "*S-1-1-0"},
      {{platform::TrustFault::Unchecked, "/srv", {}, "Permission denied"},
       "Could not check who can change /srv (Permission denied), so the tasks in tasks.txt are "
       "not run."},
      {{}, ""},
  };
  for (const auto& [trust, text] : refusals) EXPECT_EQ(refusalText(trust), text) << trust.Path;
  currLocale = saved;
}

}  // namespace
