// Pooled allocator against glibc malloc/free, same sizes, same access pattern,
// on 1 and 8 threads. Each iteration takes a batch of blocks, touches each,
// and releases them in reverse order; items per second counts blocks.
#include "Core/Base/CMemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kBatch = 32;

struct PoolAllocator {
    static void* take(size_t n) { return brm::CMemoryPool::alloc(n); }
    static void give(void* p) { brm::CMemoryPool::free(p); }
};

struct GlibcAllocator {
    static void* take(size_t n) { return std::malloc(n); }
    static void give(void* p) { std::free(p); }
};

template <class Allocator>
void allocFree(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = Allocator::take(size);
            static_cast<volatile char*>(blocks[i])[0] = char(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch; i-- > 0;)
            Allocator::give(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {16, 64, 256, 1024, 4080})
        b->Arg(n);
    b->Threads(1)->Threads(8)->UseRealTime();
}

} // namespace

BENCHMARK(allocFree<PoolAllocator>)->Name("Pool/allocFree")->Apply(sizes);
BENCHMARK(allocFree<GlibcAllocator>)->Name("Glibc/allocFree")->Apply(sizes);

BENCHMARK_MAIN();
