#include "tasks/tasks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kSec = 1'000'000'000;

struct Case {
  const char* Name;
  std::string Line;
  std::optional<Task> Want;
};

Task task(const char* name, const char* process, const char* path, std::int64_t interval) {
  return Task{name, process, path, interval};
}

TEST(TaskLine, Table) {
  const Case cases[] = {
      {"plain", "Web | nginx | /usr/sbin/nginx | 5s",
       task("Web", "nginx", "/usr/sbin/nginx", 5 * kSec)},
      {"no blanks", "a|b|c|1m", task("a", "b", "c", 60 * kSec)},
      {"blanks inside a field stay", "  My App |my app.exe|C:\\Program Files\\My App\\a.exe|1h ",
       task("My App", "my app.exe", "C:\\Program Files\\My App\\a.exe", 3600 * kSec)},
      {"fifth field ignored", "a | b | c | 2s | extra | more", task("a", "b", "c", 2 * kSec)},
      {"empty fields", "|||", task("", "", "", 10 * kSec)},
      {"empty process name", "a||c|1s", task("a", "", "c", kSec)},
      {"quotes kept", "a | b | \"C:\\x y\\z.exe\" | 1s",
       task("a", "b", "\"C:\\x y\\z.exe\"", kSec)},
      {"hash inside is text", "a#1 | b | c#d | 1s", task("a#1", "b", "c#d", kSec)},
      {"negative interval", "a | b | c | -1s", task("a", "b", "c", -kSec)},
      {"bare number gets the default", "a | b | c | 5", task("a", "b", "c", 10 * kSec)},
      {"zero gets the default", "a | b | c | 0s", task("a", "b", "c", 10 * kSec)},
      {"invalid gets the default", "a | b | c | Interval(s/m/h)", task("a", "b", "c", 10 * kSec)},
      {"space inside interval", "a | b | c | 1h 30m", task("a", "b", "c", 10 * kSec)},
      {"unicode blanks trimmed",
       "\xE3\x80\x80"
       "a\xC2\xA0|\xE2\x80\x8A"
       "b|c|1s\xE2\x80\xA9",
       task("a", "b", "c", kSec)},
      {"tabs and form feeds", "\ta\v|\fb|c\r|1s", task("a", "b", "c", kSec)},
      {"zero-width space is not blank",
       "\xE2\x80\x8B"
       "a|b|c|1s",
       task("\xE2\x80\x8B"
            "a",
            "b", "c", kSec)},
      {"invalid byte stops trimming", "\xFF a |b|c|1s", task("\xFF a", "b", "c", kSec)},
      {"bom keeps a comment a task",
       "\xEF\xBB\xBF# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)",
       task("\xEF\xBB\xBF# TaskName", "ProcessName", "ExeFullPath", 10 * kSec)},
      {"comment", "# a | b | c | 1s", std::nullopt},
      {"indented comment", " \t# a | b | c | 1s", std::nullopt},
      {"blank", " \t ", std::nullopt},
      {"empty", "", std::nullopt},
      {"three fields", "a | b | c", std::nullopt},
      {"two separators", "||", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Task> got = parseTaskLine(c.Line);
    ASSERT_EQ(got.has_value(), c.Want.has_value()) << c.Name;
    if (!got) continue;
    EXPECT_EQ(got->Name, c.Want->Name) << c.Name;
    EXPECT_EQ(got->ProcessName, c.Want->ProcessName) << c.Name;
    EXPECT_EQ(got->ExePath, c.Want->ExePath) << c.Name;
    EXPECT_EQ(got->Interval, c.Want->Interval) << c.Name;
  }
}

TEST(TaskFile, CrlfReadsLikeLf) {
  auto names = [](std::string data) {
    std::string out;
    std::size_t pos = 0;
    for (const Task& t : readTasks([&](char*buf, std::size_t size) {
           std::size_t n = std::min(size, data.size() - pos);
           data.copy(buf, n, pos);
           pos += n;
           return static_cast<long>(n);
         }))
      out += t.Name + "=" + t.ExePath + ";";
    return out;
  };
  const std::string lf = "# c\na | b | c | 1s\n\nd | e | f | 1s\nd | e | f | 1s";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(names(lf), "a=c;d=f;d=f;");
  EXPECT_EQ(names(crlf), names(lf));
}

}  // namespace
