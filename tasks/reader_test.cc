#include "tasks/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds `data` in pieces of at most `chunk` bytes; fails with -1 once `failAt`
// bytes have been handed out, when failAt is set.
struct FakeFile {
  std::string Data;
  std::size_t Chunk = 1 << 20;
  std::size_t FailAt = std::string::npos;
  std::size_t Pos = 0;

  long read(char* buf, std::size_t size) {
    if (Pos >= FailAt) return -1;
    std::size_t n = std::min({size, Chunk, Data.size() - Pos, FailAt - Pos});
    Data.copy(buf, n, Pos);
    Pos += n;
    return static_cast<long>(n);
  }
};

std::vector<std::string> lines(FakeFile file) {
  std::vector<std::string> out;
  readLines([&](char* buf, std::size_t size) { return file.read(buf, size); },
            [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

using Lines = std::vector<std::string>;

TEST(Reader, LineEnds) {
  struct Case {
    const char* Name;
    std::string Data;
    Lines Want;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line", "a\n", {"a"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"cr at the end of the last line", "a\r\nb\r", {"a", "b"}},
      {"only one cr is dropped", "a\r\r\n", {"a\r"}},
      {"cr inside stays", "a\rb\n", {"a\rb"}},
      {"cr alone does not end a line", "a\rb\rc\r", {"a\rb\rc"}},
      {"blank lines kept", "\n\na\n", {"", "", "a"}},
      {"lone line feed", "\n", {""}},
      {"byte-order mark kept", "\xEF\xBB\xBF#x\n", {"\xEF\xBB\xBF#x"}},
      {"nul bytes kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 3, 4096}) {
      EXPECT_EQ(lines({c.Data, chunk}), c.Want) << c.Name << ", chunk " << chunk;
    }
  }
}

TEST(Reader, LineLengthLimit) {
  const std::string longest(65535, 'x');
  const std::string tooLong(65536, 'y');
  struct Case {
    const char* Name;
    std::string Data;
    Lines Want;
  };
  const Case cases[] = {
      {"65535 bytes and a line feed fit", "a\n" + longest + "\nb\n", {"a", longest, "b"}},
      {"65535 bytes at the end of the file fit", "a\n" + longest, {"a", longest}},
      {"crlf: 65534 bytes of text", longest.substr(1) + "\r\nb\n", {longest.substr(1), "b"}},
      {"crlf: 65535 bytes of text are too many", longest + "\r\nb\n", {}},
      {"65536 bytes stop the reading", "a\n" + tooLong + "\nb\n", {"a"}},
      {"65536 bytes at the end of the file", "a\n" + tooLong, {"a"}},
      {"short lines after a long one are lost", "a\nb\n" + tooLong + "\nc\nd\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
      EXPECT_EQ(lines({c.Data, chunk}), c.Want) << c.Name << ", chunk " << chunk;
    }
  }
}

TEST(Reader, ReadErrorKeepsWhatWasRead) {
  // The partial data is cut into lines as if the file ended there.
  EXPECT_EQ(lines({"a\nbc\nde", 2, 6}), (Lines{"a", "bc", "d"}));
  EXPECT_EQ(lines({"a\r\nb", 1, 2}), (Lines{"a"}));  // its final CR dropped
  EXPECT_EQ(lines({"abc", 1, 0}), Lines{});
}

TEST(Reader, StopsAfterTheTotalLimit) {
  // A stream that never ends (a device, a file that keeps growing): the
  // reading stops, and the line that the limit cuts is dropped.
  const std::string line = "name | a.exe | /bin/a | 1s\n";  // 27 bytes
  std::size_t handed = 0, seen = 0;
  readLines(
      [&](char* buf, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) buf[i] = line[(handed + i) % line.size()];
        handed += size;
        return static_cast<long>(size);
      },
      [&](std::string_view l) {
        ASSERT_EQ(l, line.substr(0, line.size() - 1));
        ++seen;
      });
  EXPECT_EQ(handed, kMaxReadTotal);
  EXPECT_EQ(seen, kMaxReadTotal / line.size());
}

}  // namespace
