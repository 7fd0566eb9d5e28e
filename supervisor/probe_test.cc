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
    EXPECT_EQ(outputShowsProcess(c.Output, c.Process), c.Running) << c.Name;
}

bool searchInPieces(std::string_view output, std::string_view name,
                    const std::vector<std::size_t>& cuts) {
  ProbeSearch search = startProbeSearch(name);
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    searchPiece(search, output.substr(at, cut - at));
    at = cut;
  }
  searchPiece(search, output.substr(at));
  finishProbeSearch(search);
  return search.Found;
}

// The output arrives in pieces cut anywhere: inside a GBK pair, inside the
// name, between a lead byte and a byte that cannot be its trail. The answer
// must be the one for the whole output.
TEST(Probe, PiecesGiveTheWholeOutputsAnswer) {
  struct Case {
    std::string Output;
    std::string Name;
  };
  const std::string note = "\xBC\xC7\xCA\xC2\xB1\xBE.exe";  // 记事本.exe in GBK
  const Case cases[] = {
      {"\"notepad.exe\",\"1234\"\r\n", "notepad.exe"},
      {"\"NOTEPAD.EXE\",\"1\"", "notepad.exe"},
      {"\"" + note + "\",\"1\"", "记事本.exe"},
      {"\"" + note + "\",\"1\"", "本.exe"},
      {"\x81" + note, "记事本.exe"},        // a lead eats the next lead: no match
      {"\x81\x30" + note, "记事本.exe"},    // a lead before a byte it cannot pair with
      {"\xFF\x80" + note + "\x81", "€记"},  // 0x80 alone, a lead at the very end
      {"abc\x81", "c\xEF\xBF\xBD"},         // the lone lead at the end reads as U+FFFD
      {"abc\x81", "c"},
      {"", ""},
      {"x", ""},
      {"", "a"},
      {"aaaab", "aab"},
      {"ÄÖ", "äö"},  // UTF-8 bytes read as GBK pairs: whatever they give, the same
  };
  for (const Case& c : cases) {
    const bool whole = outputShowsProcess(c.Output, c.Name);
    const std::size_t n = c.Output.size();
    EXPECT_EQ(searchInPieces(c.Output, c.Name, {}), whole) << c.Output;
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = i; j <= n; ++j)
        ASSERT_EQ(searchInPieces(c.Output, c.Name, {i, j}), whole)
            << c.Output << " cut at " << i << " and " << j;
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < n; ++i) bytes.push_back(i);
    EXPECT_EQ(searchInPieces(c.Output, c.Name, bytes), whole) << c.Output << " byte by byte";
  }
}

// However long the output, the search keeps only a name's length of it.
TEST(Probe, SearchKeepsOnlyTheNamesLength) {
  ProbeSearch search = startProbeSearch("notepad.exe");
  const std::string piece(4096, 'x');
  for (int i = 0; i < 2000; ++i) searchPiece(search, piece);
  EXPECT_LT(search.Tail.size(), search.Needle.size());
  searchPiece(search, "\"NotePad.exe\"");
  finishProbeSearch(search);
  EXPECT_TRUE(search.Found);
}

}  // namespace
