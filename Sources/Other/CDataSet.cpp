#include "Other/CDataSet.h"

#include "Core/Streams/CPosInputStream.h"
#include "Core/Streams/CResourceReader.h"

#include <atomic>

namespace brm {
namespace {

// The loader's error sites keep the positions of the data set base in the
// framework core, where the error trails have always named them.
const CString kLoadPath("Sources/Core/CDataSet");
constexpr int32_t kLineLoadOpen = 14;
constexpr int32_t kLineLoadRead = 16;

const CString kPath("Sources/Other/CDataSet");
constexpr int32_t kLineResidentCount = 71;
constexpr int32_t kLineResidentInvalid = 73;
constexpr int32_t kLineResidentBytes = 75;

std::atomic<double> g_uiScale{1.0};

} // namespace

CError CDataSet::load(CDataSet& set, const CString& name) {
    CResourceReader reader;
    if (CError error = reader.openInputStream(name))
        return makeError(std::move(error), kLoadPath, kLineLoadOpen, CString::empty(), CString::empty());
    if (CError error = set.read(reader))
        return makeError(std::move(error), kLoadPath, kLineLoadRead, CString::empty(), CString::empty());
    return nullptr;
}

void CDataSet::setUserInterfaceScale(double scale) { g_uiScale.store(scale, std::memory_order_relaxed); }

double CDataSet::userInterfaceScale() { return g_uiScale.load(std::memory_order_relaxed); }

CError CDataSet::checkCount(CInputStream& stream, uint64_t count, uint64_t minBytes, const char* what,
                            const CString& path, int32_t line) {
    auto* positioned = dynamic_cast<CPosInputStream*>(&stream);
    if (!positioned || count == 0)
        return nullptr;
    int64_t position = 0, size = 0;
    CError error = positioned->getPosition(position);
    if (!error)
        error = positioned->getSize(size);
    if (error) {
        error.drop(); // only a guard: the reads themselves will tell
        return nullptr;
    }
    const uint64_t left = size > position ? uint64_t(size - position) : 0;
    // count × minBytes without overflow: counts are at most 2^32 − 1 and
    // minBytes small, so the product fits in 64 bits.
    if (count * minBytes <= left)
        return nullptr;
    return makeError(nullptr, path, line, CString::empty(),
                     "@brmstr_CDataSet_read_CountBeyondEnd The %1 count %2 exceeds the %3 bytes left in the stream.",
                     CString(what), decimalText(int64_t(count)), decimalText(int64_t(left)));
}

bool CDataSet::readResidentData(CInputStream& stream, const uint8_t*& data, uint32_t& size, CError& error) {
    error = nullptr;
    const uint8_t* at = stream.getDataPtr();
    if (!at)
        return false;
    uint32_t count = 0;
    if ((error = stream.readUInt32(count)) != nullptr) {
        error = makeError(std::move(error), kPath, kLineResidentCount, CString::empty(), CString::empty());
        return true;
    }
    if (count >= CInputStream::kMaxDataBytes) {
        error = makeError(nullptr, kPath, kLineResidentInvalid, CString::empty(),
                          "@brmstr_CDataSet_readResidentData_InvalidCount Invalid data block length %1.",
                          decimalText(count));
        return true;
    }
    // Skip first: only a block that lies wholly in the stream is handed out.
    if ((error = stream.consume(int32_t(count))) != nullptr) {
        error = makeError(std::move(error), kPath, kLineResidentBytes, CString::empty(), CString::empty());
        return true;
    }
    data = at + 4;
    size = count;
    return true;
}

} // namespace brm
