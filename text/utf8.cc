#include "text/utf8.h"

namespace text {

namespace {

bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// The range allowed for the second byte of a sequence led by `lead`, which
// rules out overlong forms, surrogates and values above U+10FFFF. Returns the
// sequence length, 0 for a byte that cannot lead.
int leadInfo(unsigned char lead, unsigned char* lo, unsigned char* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead == 0xE0) {
    *lo = 0xA0;
    return 3;
  }
  if (lead == 0xED) {
    *hi = 0x9F;
    return 3;
  }
  if (lead >= 0xE1 && lead <= 0xEF) return 3;
  if (lead == 0xF0) {
    *lo = 0x90;
    return 4;
  }
  if (lead == 0xF4) {
    *hi = 0x8F;
    return 4;
  }
  if (lead >= 0xF1 && lead <= 0xF3) return 4;
  return 0;
}

}  // namespace

Decoded decodeUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (p[0] < 0x80) return {p[0], 1, true};
  unsigned char lo, hi;
  int n = leadInfo(p[0], &lo, &hi);
  if (n == 0 || s.size() < static_cast<std::size_t>(n)) return {};
  if (p[1] < lo || p[1] > hi) return {};
  for (int i = 2; i < n; ++i)
    if (!isCont(p[i])) return {};
  char32_t c = p[0] & (0x7F >> n);
  for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return {c, static_cast<std::size_t>(n), true};
}

Decoded decodeLastUtf8(std::string_view s) {
  // Walk back over at most three continuation bytes to a lead byte; the
  // character is valid only if the sequence it leads ends exactly at the end.
  std::size_t n = s.size();
  for (std::size_t len = 1; len <= 4 && len <= n; ++len) {
    auto b = static_cast<unsigned char>(s[n - len]);
    if (len < 4 && isCont(b)) continue;
    Decoded d = decodeUtf8(s.substr(n - len));
    if (d.Valid && d.Length == len) return d;
    break;
  }
  return {};
}

void appendUtf8(std::string& out, char32_t c) {
  char buf[4];
  out.append(buf, static_cast<std::size_t>(encodeUtf8(buf, c) - buf));
}

std::size_t incompleteTail(std::string_view s) {
  // Look at the last one to three bytes for a lead whose sequence would be
  // longer than what is left, with every byte so far acceptable.
  std::size_t n = s.size();
  for (std::size_t len = 1; len <= 3 && len <= n; ++len) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + n - len);
    if (isCont(p[0])) continue;
    unsigned char lo, hi;
    int need = leadInfo(p[0], &lo, &hi);
    if (need == 0 || static_cast<std::size_t>(need) <= len) return 0;
    if (len >= 2 && (p[1] < lo || p[1] > hi)) return 0;
    if (len == 3 && !isCont(p[2])) return 0;
    return len;
  }
  return 0;
}

bool isValidUtf8(std::string_view s) {
  while (!s.empty()) {
    // Task lines are mostly ASCII.
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    Decoded d = decodeUtf8(s);
    if (!d.Valid) return false;
    s.remove_prefix(d.Length);
  }
  return true;
}

std::string sanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Decoded d = decodeUtf8(s);
    if (d.Valid)
      out.append(s.data(), d.Length);
    else
      appendUtf8(out, kReplacement);
    s.remove_prefix(d.Length);
  }
  return out;
}

std::string sanitizeUtf8Piece(Utf8Stream& stream, std::string_view piece, bool last) {
  std::string joined = std::move(stream.Pending);
  joined.append(piece);
  std::size_t held = last ? 0 : incompleteTail(joined);
  // The held bytes start with a lead byte, which no sequence before it can
  // reach into: the rest is checked as it would be within the whole text.
  std::string out = sanitizeUtf8(std::string_view(joined).substr(0, joined.size() - held));
  stream.Pending.assign(joined, joined.size() - held);
  return out;
}

std::string asciiToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80)
      out.push_back(c);
    else
      appendUtf8(out, kReplacement);
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Decoded d = decodeUtf8(s);
    char32_t c = d.Code;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    s.remove_prefix(d.Length);
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace text
