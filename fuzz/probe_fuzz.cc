// The probe's search on output that arrives in pieces against the search on
// the whole output at once: whatever the output, the name and the cuts, the
// answers are the same.
//
// Input: one byte for the name's length, the name, one byte that seeds the
// cuts and, by its lowest bit, picks the output's code page (GBK or UTF-8),
// then the output.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "supervisor/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nameSize = static_cast<std::uint8_t>(in[0]) % 16;
  in.remove_prefix(1);
  if (in.size() < nameSize + 1) return 0;
  std::string_view name = in.substr(0, nameSize);
  std::uint32_t seed = static_cast<std::uint8_t>(in[nameSize]) + 1;
  const unsigned codePage = seed & 1 ? 65001 : 936;
  std::string_view output = in.substr(nameSize + 1);

  ProbeSearch search = startProbeSearch(name, codePage);
  std::string_view rest = output;
  while (!rest.empty()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t piece = (seed >> 16) % 9;  // empty pieces too
    if (piece > rest.size()) piece = rest.size();
    searchPiece(search, rest.substr(0, piece));
    rest.remove_prefix(piece);
  }
  finishProbeSearch(search);
  if (search.Found != outputShowsProcess(output, name, codePage)) std::abort();
  return 0;
}
