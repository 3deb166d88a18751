// Filling a memory write buffer by small writes, against appending the same
// bytes to a std::vector (the C++ library's growing array) in the same run.
// Both keep their memory from round to round (the buffer's chunks go back to
// the pool, the vector keeps its capacity), so page faults stay out of the
// figures. Bytes per second over the whole fill; the argument is the total
// in MiB.
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kWriteSize = 64;

void writeBuffer(benchmark::State& state) {
    const int64_t total = state.range(0) << 20;
    uint8_t block[kWriteSize] = {};
    for (auto _ : state) {
        brm::CMemoryWriteBuffer buffer;
        for (int64_t at = 0; at < total; at += kWriteSize) {
            block[0] = uint8_t(at);
            benchmark::DoNotOptimize(buffer.write(block, kWriteSize));
        }
        benchmark::DoNotOptimize(buffer.size());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void vectorAppend(benchmark::State& state) {
    const int64_t total = state.range(0) << 20;
    uint8_t block[kWriteSize] = {};
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        for (int64_t at = 0; at < total; at += kWriteSize) {
            block[0] = uint8_t(at);
            bytes.insert(bytes.end(), block, block + kWriteSize);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

} // namespace

BENCHMARK(writeBuffer)->Name("CMemoryWriteBuffer/write64")->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(vectorAppend)->Name("StdVector/insert64")->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
