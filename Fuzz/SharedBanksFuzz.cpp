// The preset list's reader of the shared banks item (a file in the user's
// folder): CDynListPresets::readSharedBanks, a u32 bank count, then that many
// bank records.
//
// Input: the item's bytes.
// Properties: a failing read leaves no bank; a bank count above what the
// bytes can hold (8 bytes a bank at least) fails; zero or a negative count
// gives no bank; a good read writes back (count and records) into bytes
// that read into the same banks.
#include "FuzzSupport.h"

#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Base/CPtrArray.h"
#include "UI/Lists/CDynListPresets.h"

#include <cstring>

using namespace brm;
using namespace brm::fuzz;

namespace {

std::vector<uint8_t> written(const CPtrArray<CAudioPresetBank>& banks) {
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(out.writeUInt32(uint32_t(banks.count()))));
    for (int32_t b = 0; b < banks.count(); ++b)
        FUZZ_CHECK(!failed(banks[b]->save(out)), "a bank read does not write");
    return bytesOf(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    CPtrArray<CAudioPresetBank> banks;
    const CString context("fuzz");
    CError error = CDynListPresets::readSharedBanks(data, int32_t(size), banks, context);
    int32_t count = 0;
    if (size >= 4)
        std::memcpy(&count, data, 4);
    if (failed(std::move(error))) {
        FUZZ_CHECK(banks.count() == 0, "a failing read kept banks");
        return 0;
    }
    FUZZ_CHECK(size >= 4, "an item shorter than its count read");
    FUZZ_CHECK(banks.count() == (count > 0 ? count : 0), "the bank count differs from the item's");
    FUZZ_CHECK(int64_t(banks.count()) * 8 <= int64_t(size) - 4, "more banks than the bytes can hold");
    const std::vector<uint8_t> first = written(banks);
    CPtrArray<CAudioPresetBank> again;
    FUZZ_CHECK(!failed(CDynListPresets::readSharedBanks(first.data(), int32_t(first.size()), again, context)),
               "written banks do not read");
    FUZZ_CHECK(written(again) == first, "the banks do not survive writing");
    return 0;
}
