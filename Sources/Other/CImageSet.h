#pragma once
// An image set: images by number (numbers need not be dense; a font uses
// character codes) and named ranges of image numbers.
//
// Stream (after the version 1): u32 range count, each range a stream string
// name and u32 first and last numbers (both included); u32 count of present
// images, each a u32 image number and an image stream (CImage). The writer
// emits ranges in ascending ordinal order of their names and images in
// ascending number; the reader takes any order, a repeated number or name
// replacing the earlier one. Image numbers are below 65536.
#include "Other/CDataSet.h"
#include "Other/CImage.h"

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"

namespace brm {

/// A named range of image numbers, both ends included.
struct CImageRange {
    uint32_t first = 0;
    uint32_t last = 0;
};

class CImageSet : public CDataSet {
public:
    static constexpr uint32_t kTypeTag = makeTypeTag("imgs");
    /// Image numbers stay below this (16-bit character codes in fonts).
    static constexpr uint32_t kMaxImageNumber = 65535;

    CImageSet() = default;
    /// Deletes the images from the last slot to the first, then the ranges.
    ~CImageSet() override;

    uint32_t getTypeTag() const override { return kTypeTag; }
    /// Empties the set and reads the stream; a version other than 1 leaves
    /// it empty and succeeds. After a failure the images stored before it
    /// stay; the image whose read failed is dropped.
    CError read(CInputStream& stream) override;
    CError write(COutputStream& stream) override;

    /// Deletes every image and range.
    void clear();

    /// The image of number n, or null (no such slot, or an empty one).
    CImage* image(uint32_t n) const { return n < uint32_t(m_images.count()) ? m_images[int32_t(n)] : nullptr; }
    /// Number of image slots: the highest image number plus 1.
    int32_t slotCount() const { return m_images.count(); }

    using RangeMap = COrderedMap<CString, CImageRange>;
    const RangeMap& ranges() const { return m_ranges; }

    /// Authoring: stores `image` (owned from then on) as number n, deleting
    /// the image that held that number; n must be at most kMaxImageNumber.
    void setImage(uint32_t n, CImage* image);
    void setRange(const CString& name, uint32_t first, uint32_t last);

private:
    CPtrArray<CImage> m_images;
    RangeMap m_ranges;
};

} // namespace brm
