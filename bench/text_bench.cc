// Throughput of the text conversions a probe runs over every line of tasklist
// output: GBK decoding and lower-casing.
#include <benchmark/benchmark.h>

#include <string>

#include "text/gbk.h"
#include "text/lower.h"

namespace {

constexpr std::size_t kSize = 64 * 1024;

// Repeats `line` until the text holds at least kSize bytes.
std::string fill(const std::string& line) {
  std::string s;
  while (s.size() < kSize) s += line;
  return s;
}

// A process list as tasklist /NH prints it, pure ASCII.
std::string asciiListing() {
  std::string s;
  for (int pid = 4; s.size() < kSize; pid += 4) {
    s += "svchost.exe                   " + std::to_string(pid) +
         " Services                   0     12,345 K\r\n";
  }
  return s;
}

void run(benchmark::State& state, std::string (*fn)(std::string_view), const std::string& in) {
  for (auto _ : state) benchmark::DoNotOptimize(fn(in));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.size()));
}

void BM_GbkAscii(benchmark::State& state) { run(state, text::GbkToUtf8, asciiListing()); }

void BM_GbkChinese(benchmark::State& state) {
  // "信息: 没有运行的任务匹配指定标准。" and "记事本.exe" in GBK.
  run(state, text::GbkToUtf8,
      fill("\xD0\xC5\xCF\xA2: \xC3\xBB\xD3\xD0\xD4\xCB\xD0\xD0\xB5\xC4\xC8\xCE\xCE\xF1\xC6\xA5"
           "\xC5\xE4\xD6\xB8\xB6\xA8\xB1\xEA\xD7\xBC\xA1\xA3\r\n"
           "\xBC\xC7\xCA\xC2\xB1\xBE.exe 4242\r\n"));
}

void BM_LowerAscii(benchmark::State& state) { run(state, text::toLowerUnicode, asciiListing()); }

void BM_LowerMixed(benchmark::State& state) {
  run(state, text::toLowerUnicode,
      fill("NOTEPAD.EXE 记事本.exe ÀÉÎÕÜ ΑΒΓΔ ПРИВЕТ Ǉ ⒶⒷ 1234 Console\r\n"));
}

BENCHMARK(BM_GbkAscii);
BENCHMARK(BM_GbkChinese);
BENCHMARK(BM_LowerAscii);
BENCHMARK(BM_LowerMixed);

}  // namespace

BENCHMARK_MAIN();
