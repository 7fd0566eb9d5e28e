#include "text/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Trim, Table) {
  struct Case {
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xC2\x85"
       "a\xC2\xA0",
       "a"},
      {"\xE1\x9A\x80"
       "a\xE2\x80\x80\xE2\x80\x8A",
       "a"},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"
       "a",
       "a"},
      {"\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},  // byte-order mark stays
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // zero-width space stays
      {"\xE1\xA0\x8E"
       "a",
       "\xE1\xA0\x8E"
       "a"},                             // U+180E is not white space
      {" \xFF a \xFF ", "\xFF a \xFF"},  // invalid bytes end the removal
      {" \xA0 ", "\xA0"},                // a lone NBSP byte is not NBSP
      {" \xC2\xC2\xA0", "\xC2"},         // a whole NBSP after a bad byte goes
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::trimSpace(c.In), c.Want) << testing::PrintToString(c.In);
}

}  // namespace
