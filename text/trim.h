#ifndef SENTREL_TEXT_TRIM_H_
#define SENTREL_TEXT_TRIM_H_

#include <string_view>

namespace text {

// True for the Unicode White_Space characters.
bool isWhiteSpace(char32_t c);

// Removes white space at both ends. Only correctly encoded characters are
// removed: an invalid byte ends the removal at that end.
std::string_view trimSpace(std::string_view s);

}  // namespace text

#endif  // SENTREL_TEXT_TRIM_H_
