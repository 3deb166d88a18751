// Built by clang-sanitizer-check.sh, not by the test suite: threads pop
// entries, overwrite them whole (link included, as the pool's callers do) and
// push them back, so the stack's read of a link races with its new owner's
// writes. Under ThreadSanitizer with Tests/tsan.supp it must run clean.
#include "Platform/LockFreeStack.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using brm::platform::LockFreeEntry;
using brm::platform::LockFreeStack;

namespace {
struct alignas(16) Block {
    LockFreeEntry link;
    unsigned char data[48];
};
LockFreeStack g_stack;
Block g_blocks[32];
} // namespace

int main() {
    for (Block& b : g_blocks)
        g_stack.push(&b.link);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i) {
                LockFreeEntry* e = g_stack.pop();
                if (!e)
                    continue;
                std::memset(static_cast<void*>(e), i & 0xFF, sizeof(Block));
                g_stack.push(e);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    int count = 0;
    while (g_stack.pop())
        ++count;
    std::printf("%d entries back\n", count);
    return count == 32 ? 0 : 1;
}
