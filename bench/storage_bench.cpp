// vnt::Compression (the LZMA SDK's one-call encoder and decoder) beside liblzma's
// .lzma ("alone") coder at the same settings: dictionary 16 KiB, lc 3, lp 0, pb 2,
// the level-5 match finder (binary tree, 4-byte hashes, nice length 32). Inputs of
// 1 KiB, 64 KiB and 1 MiB, text-like and random; the compressed size is reported
// as the counter "out". The run ends with the time ratios vnt / liblzma per row pair,
// from "sideBySide/" rows that run both coders in every iteration (bench/SideBySide.h).
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "core/Compression.h"

namespace {

std::string input(bool text, size_t size) {
  std::string out;
  out.reserve(size);
  std::mt19937 random(42);
  if (!text) {
    while (out.size() < size) out += static_cast<char>(random());
    return out;
  }
  // Save-game-like text: keys and numbers drawn from a small vocabulary.
  char const* const words[] = {"level", "score", "coins", "player", "quest", "inventory", "sword", "shield",
                               "potion", "map", "x", "y", "health", "mana", "time", "checkpoint"};
  while (out.size() < size) {
    out += words[random() % 16];
    out += '=';
    out += std::to_string(random() % 5000);
    out += random() % 4 ? ';' : '\n';
  }
  out.resize(size);
  return out;
}

lzma_options_lzma options() {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 5);
  opt.dict_size = 1u << 14;
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  return opt;
}

std::string run(lzma_stream& stream, std::string const& in, size_t capacity) {
  std::string out(capacity, '\0');
  stream.next_in = reinterpret_cast<uint8_t const*>(in.data());
  stream.avail_in = in.size();
  stream.next_out = reinterpret_cast<uint8_t*>(&out[0]);
  stream.avail_out = out.size();
  lzma_ret const result = lzma_code(&stream, LZMA_FINISH);
  lzma_end(&stream);
  if (result != LZMA_STREAM_END) throw std::runtime_error("liblzma failed");
  out.resize(capacity - stream.avail_out);
  return out;
}

std::string lzmaCompress(std::string const& in) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_options_lzma const opt = options();
  if (lzma_alone_encoder(&stream, &opt) != LZMA_OK) throw std::runtime_error("liblzma encoder");
  return run(stream, in, in.size() + in.size() / 3 + 128);
}

std::string lzmaUncompress(std::string const& in, size_t size) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) throw std::runtime_error("liblzma decoder");
  return run(stream, in, size);
}

void vntCompress(benchmark::State& state, bool text) {
  std::string const in = input(text, static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out = vnt::Compression::compress(in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["out"] = double(out.size());
}

void lzmaCompressBench(benchmark::State& state, bool text) {
  std::string const in = input(text, static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out = lzmaCompress(in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["out"] = double(out.size());
}

void vntUncompress(benchmark::State& state, bool text) {
  std::string const in = input(text, static_cast<size_t>(state.range(0)));
  std::string const packed = vnt::Compression::compress(in);
  for (auto _ : state) {
    std::string const out = vnt::Compression::uncompress(packed);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Decodes the same bytes as the row above (liblzma reads them as they are).
void lzmaUncompressBench(benchmark::State& state, bool text) {
  std::string const in = input(text, static_cast<size_t>(state.range(0)));
  std::string const packed = vnt::Compression::compress(in);
  for (auto _ : state) {
    std::string const out = lzmaUncompress(packed, in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The ratio rows: vnt and liblzma side by side in every iteration, each coding the
// input `times` times (about 1 MiB in all). Arg: the input size.
void sideBySide(benchmark::State& state, bool compress, bool text) {
  std::string const in = input(text, static_cast<size_t>(state.range(0)));
  std::string const packed = vnt::Compression::compress(in);
  int const times = static_cast<int>(std::max<size_t>(1, (1u << 20) / in.size()));
  std::vector<std::function<void()>> sides;
  if (compress) {
    sides.push_back([&in, times] {
      for (int i = 0; i < times; ++i) benchmark::DoNotOptimize(vnt::Compression::compress(in).data());
    });
    sides.push_back([&in, times] {
      for (int i = 0; i < times; ++i) benchmark::DoNotOptimize(lzmaCompress(in).data());
    });
  } else {
    sides.push_back([&packed, times] {
      for (int i = 0; i < times; ++i) benchmark::DoNotOptimize(vnt::Compression::uncompress(packed).data());
    });
    sides.push_back([&packed, &in, times] {
      for (int i = 0; i < times; ++i) benchmark::DoNotOptimize(lzmaUncompress(packed, in.size()).data());
    });
  }
  std::string const key = std::string(compress ? "compress_" : "uncompress_") + (text ? "text/" : "random/") +
                          std::to_string(state.range(0));
  benchsupport::SideBySideRuns::run(state, key, sides);
}

#define SIZES Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(vntCompress, text, true)->SIZES;
BENCHMARK_CAPTURE(lzmaCompressBench, text, true)->SIZES;
BENCHMARK_CAPTURE(vntCompress, random, false)->SIZES;
BENCHMARK_CAPTURE(lzmaCompressBench, random, false)->SIZES;
BENCHMARK_CAPTURE(vntUncompress, text, true)->SIZES;
BENCHMARK_CAPTURE(lzmaUncompressBench, text, true)->SIZES;
BENCHMARK_CAPTURE(vntUncompress, random, false)->SIZES;
BENCHMARK_CAPTURE(lzmaUncompressBench, random, false)->SIZES;
BENCHMARK_CAPTURE(sideBySide, compress_text, true, true)->SIZES;
BENCHMARK_CAPTURE(sideBySide, compress_random, true, false)->SIZES;
BENCHMARK_CAPTURE(sideBySide, uncompress_text, false, true)->SIZES;
BENCHMARK_CAPTURE(sideBySide, uncompress_random, false, false)->SIZES;

}  // namespace

int main(int argc, char** argv) {
  // Both coders take a megabyte or more of tables per call. Left to glibc's dynamic
  // threshold, whether those come from fresh mmap'd pages (a page fault per page
  // touched, which on a virtual machine can cost more than the coding) or from the
  // heap depends on what ran before; this program fixes it for both sides, as it
  // would settle in a game that stores values again and again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 9);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchsupport::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nvnt / liblzma, CPU time, side by side in every iteration: median (range) of the repetitions'\n"
              "medians:\n");
  char const* const pairs[] = {"compress_text", "compress_random", "uncompress_text", "uncompress_random"};
  for (char const* pair : pairs) {
    for (int size : {1 << 10, 64 << 10, 1 << 20}) {
      std::string const key = std::string(pair) + "/" + std::to_string(size);
      benchsupport::Spread const ratio = benchsupport::spreadOf(benchsupport::SideBySideRuns::sideRatios(key, 1));
      if (ratio.count == 0) continue;
      std::printf("  %-40s %-22s time  %s\n", (std::string(pair) + "/" + std::to_string(size)).c_str(),
                  benchsupport::ratioText(ratio).c_str(), size == 1 << 10 ? "goal: at most 1.2x" : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
