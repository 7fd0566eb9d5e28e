// The task-file reader on arbitrary bytes, delivered in chunks whose sizes
// come from the input. The tasks must not depend on how the reads were cut,
// nor on whether the stream ends with a read error instead of its end.
//
// Input: 4 bytes seeding the chunk sizes, 1 byte of flags, then the file.
// In the file, 0x01 HI LO stands for a run of HI*256+LO bytes "a", so that
// short inputs reach the 4 KiB to 64 KiB buffer limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/tasks.h"

namespace {

constexpr std::size_t kMaxExpanded = 1 << 18;

std::string expand(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size() && out.size() < kMaxExpanded; ++i) {
    if (in[i] == '\x01' && i + 2 < in.size()) {
      std::size_t run =
          static_cast<std::uint8_t>(in[i + 1]) * 256u + static_cast<std::uint8_t>(in[i + 2]);
      out.append(run, 'a');
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

struct Stream {
  std::string_view Data;
  std::size_t Pos = 0;
  std::uint32_t Seed = 0;     // 0: one read takes all it may
  bool EndWithError = false;  // -1 instead of 0 once the data is out
};

long readFrom(Stream& s, char* buf, std::size_t size) {
  if (s.Pos == s.Data.size()) return s.EndWithError ? -1 : 0;
  std::size_t n = std::min(size, s.Data.size() - s.Pos);
  if (s.Seed != 0) {
    s.Seed = s.Seed * 1103515245u + 12345u;
    // Mostly small chunks, now and then a large one.
    std::size_t limit = (s.Seed >> 16) % 4 == 0 ? 70000 : 17;
    n = std::min(n, 1 + (s.Seed >> 8) % limit);
  }
  std::memcpy(buf, s.Data.data() + s.Pos, n);
  s.Pos += n;
  return static_cast<long>(n);
}

// Latin-1, except that 0x81 stands for no character: lines that are not
// UTF-8 take both ways a conversion can go.
std::optional<std::string> fromLatin1(std::string_view line) {
  std::string out;
  for (char c : line) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0x81) return std::nullopt;
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::vector<Task> readAll(const Stream& stream) {
  Stream s = stream;
  return readTasks([&s](char* buf, std::size_t size) { return readFrom(s, buf, size); },
                   fromLatin1);
}

bool same(const std::vector<Task>& a, const std::vector<Task>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].ProcessName != b[i].ProcessName ||
        a[i].ExePath != b[i].ExePath || a[i].Interval != b[i].Interval)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t seed;
  std::memcpy(&seed, data, 4);
  std::string file = expand(std::string_view(reinterpret_cast<const char*>(data) + 5, size - 5));

  Stream whole;
  whole.Data = file;
  std::vector<Task> expected = readAll(whole);

  Stream cut = whole;
  cut.Seed = seed | 1;
  cut.EndWithError = data[4] & 1;
  if (!same(readAll(cut), expected)) std::abort();

  for (const Task& t : expected) {
    if (t.Interval == 0) std::abort();
    for (const std::string* f : {&t.Name, &t.ProcessName, &t.ExePath})
      if (f->find_first_of("|\n") != std::string::npos) std::abort();
  }
  return 0;
}
