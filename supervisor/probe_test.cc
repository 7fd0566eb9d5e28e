#include "supervisor/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(outputShowsProcess(c.Output, c.Process, 936), c.Running) << c.Name;
}

bool searchInPieces(std::string_view output, std::string_view name, unsigned codePage,
                    const std::vector<std::size_t>& cuts) {
  ProbeSearch search = startProbeSearch(name, codePage);
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    searchPiece(search, output.substr(at, cut - at));
    at = cut;
  }
  searchPiece(search, output.substr(at));
  finishProbeSearch(search);
  return search.Found;
}

// The output arrives in pieces cut anywhere: inside a character, inside the
// name, between a lead byte and a byte that cannot be its trail. The answer
// must be the one for the whole output, in GBK and in UTF-8 alike. A bad
// byte reads as U+FFFD, one for each, which a name may hold like any other
// character.
TEST(Probe, PiecesGiveTheWholeOutputsAnswer) {
  struct Case {
    unsigned CodePage;
    std::string Output;
    std::string Name;
    bool Running;
  };
  const std::string note = "\xBC\xC7\xCA\xC2\xB1\xBE.exe";  // 记事本.exe in GBK
  const Case cases[] = {
      {936, "\"notepad.exe\",\"1234\"\r\n", "notepad.exe", true},
      {936, "\"NOTEPAD.EXE\",\"1\"", "notepad.exe", true},
      {936, "\"" + note + "\",\"1\"", "记事本.exe", true},
      {936, "\"" + note + "\",\"1\"", "本.exe", true},
      {936, "\x81" + note, "记事本.exe", false},       // a lead eats the next lead: no match
      {936, "\x81\x30" + note, "记事本.exe", true},    // a lead before a byte it cannot pair with
      {936, "\xFF\x80" + note + "\x81", "€记", true},  // 0x80 alone, a lead at the very end
      {936, "abc\x81", "c\xEF\xBF\xBD", true},         // the lone lead at the end reads as U+FFFD
      {936, "abc\x81", "c", true},
      {936, "", "", true},
      {936, "x", "", true},
      {936, "", "a", false},
      {936, "aaaab", "aab", true},
      {936, "ÄÖ", "äö", false},  // UTF-8 bytes read as GBK pairs: never the same letters
      {65001, "\"\xD0\x9F\xD0\xA0\xD0\x9E.EXE\"", "про.exe", true},  // ПРО.EXE
      {65001, "\xE8\xAE\xB0\xE4\xBAx", "记", true},
      // A U+FFFD for each byte of the character cut short.
      {65001, "\xE8\xAE\xB0\xE4\xBAx", "记\xEF\xBF\xBD\xEF\xBF\xBDx", true},
      {65001, "\xE8\xE8\xAE\xB0", "记", true},                       // a lead before another lead
      {65001, "a\xE8\xAE", "a\xEF\xBF\xBD\xEF\xBF\xBD", true},       // cut short at the very end
      {65001, "\xBC\xC7\xCA\xC2\xB1\xBE.exe", "记事本.exe", false},  // GBK
      {65001, "notepad.exe", "", true},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.CodePage) + " " + c.Output;
    const std::size_t n = c.Output.size();
    EXPECT_EQ(outputShowsProcess(c.Output, c.Name, c.CodePage), c.Running) << label;
    EXPECT_EQ(searchInPieces(c.Output, c.Name, c.CodePage, {}), c.Running) << label;
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = i; j <= n; ++j)
        ASSERT_EQ(searchInPieces(c.Output, c.Name, c.CodePage, {i, j}), c.Running)
            << label << " cut at " << i << " and " << j;
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < n; ++i) bytes.push_back(i);
    EXPECT_EQ(searchInPieces(c.Output, c.Name, c.CodePage, bytes), c.Running)
        << label << " byte by byte";
  }
}

// A name in each script is found in what tasklist writes on a system whose
// console has that script's code page, read in that code page, cut anywhere;
// read in another, it is not. GBK and UTF-8 are decoded alike everywhere, the
// others through the system's tables.
TEST(Probe, NameFoundInItsOwnCodePage) {
  struct Case {
    unsigned CodePage;
    std::string Name;     // as tasks.txt gives it, in UTF-8
    std::string Written;  // the name in CodePage
    unsigned Other;       // a code page that reads those bytes otherwise
  };
  const Case cases[] = {
#ifdef _WIN32
      {437, "Übung.exe",
       "\x9A"
       "bung.exe",
       866},
      {850, "Smørrebrød.exe",
       "Sm\x9Brrebr\x9B"
       "d.exe",
       437},
      {866, "Программа.exe", "\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xA0.exe", 437},
      {932, "テスト.exe",
       "\x83"
       "e\x83X\x83g.exe",
       936},  // trails in ASCII
      {949, "메모장.exe", "\xB8\xDE\xB8\xF0\xC0\xE5.exe", 936},
#endif
      {936, "记事本.exe", "\xBC\xC7\xCA\xC2\xB1\xBE.exe", 65001},
      {65001, "记事本.exe", "\xE8\xAE\xB0\xE4\xBA\x8B\xE6\x9C\xAC.exe", 936},
  };
  for (const Case& c : cases) {
    const std::string output = "\"" + c.Written + "\",\"1234\",\"Console\",\"1\",\"4,096 K\"\r\n";
    const std::string label = std::to_string(c.CodePage) + " " + c.Name;
    EXPECT_TRUE(outputShowsProcess(output, c.Name, c.CodePage)) << label;
    EXPECT_FALSE(outputShowsProcess(output, c.Name, c.Other)) << label << " read as " << c.Other;
    for (std::size_t i = 0; i <= output.size(); ++i) {
      ASSERT_TRUE(searchInPieces(output, c.Name, c.CodePage, {i})) << label << " cut at " << i;
      ASSERT_FALSE(searchInPieces(output, c.Name, c.Other, {i})) << label << " cut at " << i;
    }
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < output.size(); ++i) bytes.push_back(i);
    EXPECT_TRUE(searchInPieces(output, c.Name, c.CodePage, bytes)) << label << " byte by byte";
  }
}

// However long the output, the search keeps only a name's length of it.
TEST(Probe, SearchKeepsOnlyTheNamesLength) {
  ProbeSearch search = startProbeSearch("notepad.exe", 936);
  const std::string piece(4096, 'x');
  for (int i = 0; i < 2000; ++i) searchPiece(search, piece);
  EXPECT_LT(search.Tail.size(), search.Needle.size());
  searchPiece(search, "\"NotePad.exe\"");
  finishProbeSearch(search);
  EXPECT_TRUE(search.Found);
}

}  // namespace
