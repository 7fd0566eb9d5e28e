#ifndef SENTREL_SUPERVISOR_GBK_H_
#define SENTREL_SUPERVISOR_GBK_H_

#include <string>
#include <string_view>

// Decodes GBK (code page 936) into UTF-8. Never fails: bytes that do not form
// a mapped character become U+FFFD, so the result is always valid UTF-8.
std::string GbkToUtf8(std::string_view gbk);

#endif  // SENTREL_SUPERVISOR_GBK_H_
