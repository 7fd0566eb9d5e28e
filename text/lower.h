#ifndef SENTREL_TEXT_LOWER_H_
#define SENTREL_TEXT_LOWER_H_

#include <string>
#include <string_view>

namespace text {

// The simple lowercase mapping of Unicode 15.0 for one character; characters
// without one map to themselves. The table is generated (case_table.inc).
char32_t toLowerChar(char32_t c);

// The simple uppercase mapping of Unicode 15.0 for one character, the one
// Windows compares environment names by; characters without one map to
// themselves. The table is generated (case_table.inc).
char32_t toUpperChar(char32_t c);

// Lower-cases each character, one to one, with no locale or special casing.
// Every byte that is not part of a well-formed UTF-8 character becomes U+FFFD.
std::string toLowerUnicode(std::string_view s);

// Whether `a` and `b` read the same once both are lower-cased as above, except
// that a byte that is not part of a well-formed character matches only the
// same byte. Allocates nothing.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Whether `a` and `b` are equal once ASCII letters are lower-cased; every
// other byte matches only itself. Windows compares command options so.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace text

#endif  // SENTREL_TEXT_LOWER_H_
