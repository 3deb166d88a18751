// The host state chunk as a host hands it back (readHostChunk), read into a
// parameter registry with one stored parameter and a preset-name parameter.
//
// Input: one byte choosing program or bank (bit 0) and the zero prefix
// (bit 1); then the chunk.
// Properties: a failing chunk leaves the session bank and the parameter's
// value exactly as they were; after a chunk that reads, the state writes a
// chunk that reads back and writes the same bytes again.
#include "Audio/Plugin/CAudioWrapperChunk.h"
#include "HostChunkInstance.h"

#include <cstring>

using namespace brm;
using namespace brm::fuzz;
using namespace brm::fuzz::hostchunk;

namespace {

std::vector<uint8_t> written(CAudioParamRegistry& registry, bool isProgram, bool zeroPrefix) {
    CBuffer chunk;
    FUZZ_CHECK(!failed(writeHostChunk(registry, chunk, isProgram, zeroPrefix)));
    return std::vector<uint8_t>(chunk.data(), chunk.data() + chunk.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instance instance;
    Input input(data, size);
    const uint8_t mode = input.byte();
    const bool isProgram = mode & 1;
    const bool zeroPrefix = mode & 2;
    // A copy of exactly the rest, so reads past it are seen by ASan.
    std::vector<uint8_t> chunk(input.rest(), input.rest() + input.restSize());
    const std::vector<uint8_t> before = instance.state();
    if (failed(readHostChunk(*instance.registry, chunk.empty() ? before.data() : chunk.data(), int32_t(chunk.size()),
                             isProgram, zeroPrefix))) {
        FUZZ_CHECK(instance.state() == before, "a failing chunk changed the state");
        return 0;
    }
    const std::vector<uint8_t> again = written(*instance.registry, isProgram, zeroPrefix);
    FUZZ_CHECK(!failed(readHostChunk(*instance.registry, again.data(), int32_t(again.size()), isProgram, zeroPrefix)),
               "a written chunk does not read back");
    FUZZ_CHECK(written(*instance.registry, isProgram, zeroPrefix) == again, "write, read, write is not stable");
    return 0;
}
