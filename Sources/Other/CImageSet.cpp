/*
 * Loads, stores and writes a table of images indexed by number, together with named number ranges.
 * Reading and writing follow the same order: version, ranges, then images, each image preceded by
 * its number. Reading fills the table through the same setters that authoring code uses, so a
 * repeated name or number replaces the earlier entry. A failing step ends the call at once, and
 * its error is passed up with a position marking that step.
 */
#include "Other/CImageSet.h"

#include <memory>
#include <utility>

namespace brm {
namespace {

const CString kPath("Sources/Other/CImageSet");
constexpr int32_t kLineReadVersion = 22;
constexpr int32_t kLineReadRangeCount = 26;
constexpr int32_t kLineReadRange = 30;
constexpr int32_t kLineReadImageCount = 38;
constexpr int32_t kLineReadImageNumber = 42;
constexpr int32_t kLineBadImageNumber = 44;
constexpr int32_t kLineReadImage = 48;
constexpr int32_t kLineWriteHead = 60;
constexpr int32_t kLineWriteRange = 65;
constexpr int32_t kLineWriteImageCount = 70;
constexpr int32_t kLineWriteImage = 75;

// A range takes at least its name's count, first and last; an image its
// number and layer count.
constexpr uint64_t kMinRangeBytes = 12;
constexpr uint64_t kMinImageBytes = 8;

// Adds a position without text of its own on top of the errors in `list`, so the original message
// stays the one that explains the failure.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

CImageSet::~CImageSet() { clear(); }

void CImageSet::clear() {
    m_images.deleteAll();
    m_ranges.clear();
}

void CImageSet::setImage(uint32_t n, CImage* image) {
    // Ownership is taken before the range check, so an image with a refused number is freed here
    // instead of leaking.
    std::unique_ptr<CImage> owned(image);
    if (n > kMaxImageNumber)
        return;
    // Slots are indexed by number: storing number 5 in an empty set makes 6 slots. The check above
    // keeps the count at 65536 or less, so the signed casts cannot overflow.
    if (n >= uint32_t(m_images.count()))
        m_images.setCount(int32_t(n) + 1);
    // The image the slot held, if any, is freed on return.
    std::unique_ptr<CImage> previous(std::exchange(m_images[int32_t(n)], owned.release()));
}

void CImageSet::setRange(const CString& name, uint32_t first, uint32_t last) {
    CImageRange& range = m_ranges.getOrAdd(name)->value;
    range.first = first;
    range.last = last;
}

CError CImageSet::read(CInputStream& stream) {
    clear();

    uint32_t version = 0;
    if (CError error = stream.readUInt32(version))
        return trail(std::move(error), kLineReadVersion);
    if (version != kVersion)
        return nullptr;

    uint32_t rangeCount = 0;
    if (CError error = stream.readUInt32(rangeCount))
        return trail(std::move(error), kLineReadRangeCount);
    if (CError error = checkCount(stream, rangeCount, kMinRangeBytes, "range", kPath, kLineReadRangeCount))
        return error;
    CString name;
    for (uint32_t i = 0; i < rangeCount; ++i) {
        uint32_t first = 0, last = 0;
        // Each later read runs only while `error` is null, so the first failure is kept and a
        // partly read range is never stored.
        CError error = stream.readString(name);
        if (!error)
            error = stream.readUInt32(first);
        if (!error)
            error = stream.readUInt32(last);
        if (error)
            return trail(std::move(error), kLineReadRange);
        setRange(name, first, last);
    }

    uint32_t imageCount = 0;
    if (CError error = stream.readUInt32(imageCount))
        return trail(std::move(error), kLineReadImageCount);
    if (CError error = checkCount(stream, imageCount, kMinImageBytes, "image", kPath, kLineReadImageCount))
        return error;
    for (uint32_t i = 0; i < imageCount; ++i) {
        uint32_t n = 0;
        if (CError error = stream.readUInt32(n))
            return trail(std::move(error), kLineReadImageNumber);
        // setImage would drop such a number silently, so it is reported here, before an image is
        // made.
        if (n > kMaxImageNumber)
            return makeError(nullptr, kPath, kLineBadImageNumber, CString::empty(),
                             "@brmstr_CImageSet_read_BadImageNumber Image number %1 is out of range (0 to 65535).",
                             decimalText(n));
        // The image stays local until its read succeeds, so a failed read leaves the slot's
        // earlier image in place.
        auto image = std::make_unique<CImage>();
        if (CError error = image->read(stream)) {
            image.reset();
            return trail(std::move(error), kLineReadImage);
        }
        setImage(n, image.release());
    }
    return nullptr;
}

CError CImageSet::write(COutputStream& stream) {
    CError error = stream.writeUInt32(kVersion);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_ranges.count()));
    if (error)
        return trail(std::move(error), kLineWriteHead);
    for (auto it = m_ranges.begin(); !it.atEnd(); it.next()) {
        error = stream.writeString(it->key);
        if (!error)
            error = stream.writeUInt32(it->value.first);
        if (!error)
            error = stream.writeUInt32(it->value.last);
        if (error)
            return trail(std::move(error), kLineWriteRange);
    }
    // The count precedes the images in the stream, so slots are counted first. With only images 2
    // and 5 there are 6 slots, but 2 is written. The loop below must skip exactly the slots not
    // counted here.
    uint32_t present = 0;
    for (int32_t n = 0; n < m_images.count(); ++n)
        present += m_images[n] != nullptr;
    if ((error = stream.writeUInt32(present)) != nullptr)
        return trail(std::move(error), kLineWriteImageCount);
    for (int32_t n = 0; n < m_images.count(); ++n) {
        if (!m_images[n])
            continue;
        error = stream.writeUInt32(uint32_t(n));
        if (!error)
            error = m_images[n]->write(stream);
        if (error)
            return trail(std::move(error), kLineWriteImage);
    }
    return nullptr;
}

} // namespace brm
