#pragma once
// Data sets: the byte-coded files the editor draws with (image sets, fonts,
// brush sets, palettes), read from embedded resources or files and written
// back in exactly the form their readers accept.
//
// Every data set stream starts with a u32 version; the only version is 1,
// and a reader given any other returns success without reading anything
// more (palettes alone report it as an error: a palette must keep its
// default colour promise, see CPalette). Streams carry no marker of their kind: a reader trusts that it is
// given the right kind of input, and getTypeTag only tells callers what an
// object is.
//
// Data sets read from a stream that keeps its bytes in memory for good (an
// embedded resource, see CInputStream::getDataPtr) point into those bytes
// instead of copying them; such a set must not outlive the bytes.
//
// Threads: a data set is loaded on one thread (the loader thread for the
// embedded ones) and only read afterwards; nothing locks it.
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

/// The type tag of four ASCII letters: byte 0 is the first letter.
constexpr uint32_t makeTypeTag(const char (&letters)[5]) {
    return uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 | uint32_t(uint8_t(letters[2])) << 16 |
           uint32_t(uint8_t(letters[3])) << 24;
}

class CDataSet : public CCheckedObject {
public:
    /// The only stream version the readers understand.
    static constexpr uint32_t kVersion = 1;

    CDataSet() = default;
    CDataSet(const CDataSet&) = delete;
    CDataSet& operator=(const CDataSet&) = delete;
    virtual ~CDataSet() = default;

    /// Data sets come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// The four-letter kind of the set ("imgs", "font", "brsh", "plte").
    virtual uint32_t getTypeTag() const = 0;
    /// Replaces the contents with the set read from `stream`; null on
    /// success. A version other than 1 reads nothing and succeeds (an error
    /// for palettes).
    virtual CError read(CInputStream& stream) = 0;
    /// Writes the set in the form read accepts; null on success.
    virtual CError write(COutputStream& stream) = 0;

    /// Opens `name` (an embedded resource by exact name, else an absolute
    /// file path) and reads the set from it. The reader and the stream it
    /// opened are gone when this returns. The set is not cleared first: read
    /// does that.
    static CError load(CDataSet& set, const CString& name);

    // --- User-interface scale ---------------------------------------------

    /// The process-wide user-interface scale (default 1.0) by which image
    /// layers and brushes choose which of their stored resolutions to keep.
    /// Set once at start-up, before the data sets are loaded.
    static void setUserInterfaceScale(double scale);
    static double userInterfaceScale();

    /// Chooses among stored scales offered in stream order: the one nearest
    /// the user-interface scale, a later one only when strictly nearer, so
    /// ties go to the first offered; none when every distance is 99999 or
    /// more (or not a number).
    class CScaleChoice {
    public:
        explicit CScaleChoice(double uiScale) : m_uiScale(uiScale) {}
        void offer(double scale, uint32_t index) {
            const double d = scale > m_uiScale ? scale - m_uiScale : m_uiScale - scale;
            if (d < m_best) {
                m_best = d;
                m_index = int64_t(index);
            }
        }
        /// The chosen index, or -1.
        int64_t index() const { return m_index; }

    private:
        double m_uiScale;
        double m_best = 99999.0;
        int64_t m_index = -1;
    };

    // --- Reading helpers shared by the data sets ---------------------------

    /// Refuses a count read from a stream that cannot fit in what a
    /// positioned stream has left, at `minBytes` bytes per element (streams
    /// of unknown size pass: their reads fail at the real end). `what` names
    /// the count in the message; the error carries `path` and `line`.
    static CError checkCount(CInputStream& stream, uint64_t count, uint64_t minBytes, const char* what,
                             const CString& path, int32_t line);

    /// Reads a data block in place from a stream that keeps its bytes
    /// (resident): `data` points at the block's bytes and `size` is its
    /// length, the block having been skipped. Returns false, with nothing
    /// read, when the stream has no resident bytes.
    static bool readResidentData(CInputStream& stream, const uint8_t*& data, uint32_t& size, CError& error);
};

} // namespace brm
