#pragma once
// Visual data records: one sample of visual data that the audio side hands
// to the editor (a meter reading, an information text, a spectrum or a
// colour), with the header that says where it came from.
//
// Record body (little-endian, doubles by their bits):
//   channel u32, group u32, element u32, time f64, exportSlot u32   (24 bytes)
//   then per kind: meter value1, value2 (40); info text as stream string,
//   value u32 (32 + n); plain nothing (24); spectrum count u32, count
//   doubles, aux1 f64, aux2 u32, aux3 u32, aux4 f64 (52 + 8n); colour red,
//   green, blue (48); keep-alive count u32, then per reading channel u32,
//   group u32, element u32, value1 f64, value2 f64 (28 + 28n); a release the
//   same as a keep-alive.
// Record frame: kind u32, body size u32, body.
//
// A keep-alive (kind 5) carries, in one record per visualisation name and
// reply, the meter streams that came to rest (or rest at other values)
// since the last reply: each rests at the values it last posted, and the
// editor holds them until a release of the stream. A release (kind 6, the
// same body; the values, the stream's last held ones, are not read) lists the streams that no longer rest: they
// moved again, or stopped (a band removed, meters switched off). Both
// replace repeated meter records; a reader that does not know a kind skips
// its frame.
//
// Records come from the pool (CMemoryPool), as does a spectrum's block of
// more than four values, so producers on the audio thread never reach
// operator new. A record has one owner at a time and carries no lock.
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CString.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace brm {

class CAudioVizData : public CCheckedObject {
public:
    /// Kind codes.
    static constexpr uint32_t kKindMeter = 0;
    static constexpr uint32_t kKindInfo = 1;
    static constexpr uint32_t kKindPlain = 2;
    static constexpr uint32_t kKindSpectrum = 3;
    static constexpr uint32_t kKindRGB = 4;
    static constexpr uint32_t kKindKeepAlive = 5;
    static constexpr uint32_t kKindRelease = 6;
    /// The export slot of a record produced by this plug-in instance.
    static constexpr uint32_t kLocalExportSlot = 0xFFFFFFFFu;
    /// Bytes of the common header inside a body.
    static constexpr int32_t kHeaderBytes = 24;

    CAudioVizData() = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;
    virtual ~CAudioVizData() = default;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Writes the record body: the header, then the payload of the kind.
    virtual CError write(COutputStream& stream) const;
    /// Reads a body into this record; `kind` stays as it was. The first
    /// failing field ends the read; fields before it keep their new values.
    virtual CError read(CInputStream& stream);

    /// A new record of the same kind with `channel`, `group`, `element` and
    /// the payload copied; `time` is 0.0 and `exportSlot` is local (the caller
    /// sets both). Unknown kinds give a plain record.
    static CAudioVizData* clone(const CAudioVizData& record);

    /// Reads one record frame. A known kind (0, 1, 3, 4, 5) is read into a new
    /// record within the frame's size (a body longer than its frame fails);
    /// on success it replaces what `slot` held, on failure the slot keeps it.
    /// Other kinds are skipped by their size and empty the slot; a size of
    /// 2^31 or more fails. A body shorter than its size leaves the rest of
    /// the frame unread.
    static CError readVizData(CInputStream& stream, CAudioVizData*& slot);

    /// A new empty record of a known kind (0, 1, 3, 4, 5), else null.
    static CAudioVizData* create(uint32_t kind);

    uint32_t kind = kKindPlain;
    uint32_t channel = 0;
    uint32_t group = 0;
    uint32_t element = 0;
    double time = 0.0;
    uint32_t exportSlot = kLocalExportSlot;

protected:
    explicit CAudioVizData(uint32_t kindCode) : kind(kindCode) {}
    CError writeHeader(COutputStream& stream) const;
    CError readHeader(CInputStream& stream);
    void copyHeaderFrom(const CAudioVizData& other);
};

class CAudioVizDataMeter : public CAudioVizData {
public:
    CAudioVizDataMeter() : CAudioVizData(kKindMeter) {}
    /// A record from the pool's reserve (CMemoryPool::allocReserved), or
    /// null when it has none free: the audio thread's meters skip a frame
    /// rather than enter the C heap; the editor's replies keep the reserve.
    static CAudioVizDataMeter* makeReserved() {
        void* block = CMemoryPool::allocReserved(sizeof(CAudioVizDataMeter));
        return block ? ::new (block) CAudioVizDataMeter() : nullptr;
    }
    CError write(COutputStream& stream) const override;
    CError read(CInputStream& stream) override;

    double value1 = 0.0;
    double value2 = 0.0;
};

class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() : CAudioVizData(kKindInfo) {}
    CError write(COutputStream& stream) const override;
    CError read(CInputStream& stream) override;

    CString text;
    uint32_t value = 0;
};

class CAudioVizDataSpectrum : public CAudioVizData {
public:
    /// Values kept inside the record; longer arrays take one pool block.
    static constexpr int32_t kInlineValues = 4;

    CAudioVizDataSpectrum() : CAudioVizData(kKindSpectrum) {}
    ~CAudioVizDataSpectrum() override { releaseValues(); }
    CError write(COutputStream& stream) const override;
    /// A count with the top bit set, or one whose values exceed the bytes a
    /// positioned stream has left, fails before anything is allocated; from
    /// a stream of unknown size the values are read in growing pieces.
    CError read(CInputStream& stream) override;

    /// Replaces the values with `count` copies from `source` (count >= 0).
    void setValues(const double* source, int32_t count);
    int32_t count() const noexcept { return m_count; }
    const double* values() const noexcept { return m_values; }
    bool valuesInline() const noexcept { return m_values == m_inline; }

    double aux1 = 0.0;
    uint32_t aux2 = 0;
    uint32_t aux3 = 0;
    double aux4 = 0.0;

private:
    void releaseValues();
    /// Storage for `count` values (old values dropped, count set to 0).
    void reserveValues(int32_t count);

    double m_inline[kInlineValues] = {};
    double* m_values = m_inline;
    int32_t m_count = 0;
};

class CAudioVizDataRGB : public CAudioVizData {
public:
    CAudioVizDataRGB() : CAudioVizData(kKindRGB) {}
    CError write(COutputStream& stream) const override;
    CError read(CInputStream& stream) override;

    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

/// One resting meter stream in a keep-alive: where it comes from and the
/// values of its last meter record.
struct CAudioVizReading {
    uint32_t channel = 0;
    uint32_t group = 0;
    uint32_t element = 0;
    double value1 = 0.0;
    double value2 = 0.0;

    bool sameStream(const CAudioVizReading& other) const {
        return channel == other.channel && group == other.group && element == other.element;
    }
};

class CAudioVizDataKeepAlive : public CAudioVizData {
public:
    /// Bytes of one reading in a body.
    static constexpr int32_t kReadingBytes = 28;

    /// A keep-alive, or with kKindRelease a release (the same body).
    explicit CAudioVizDataKeepAlive(uint32_t kindCode = kKindKeepAlive) : CAudioVizData(kindCode) {}
    ~CAudioVizDataKeepAlive() override { releaseReadings(); }
    CError write(COutputStream& stream) const override;
    /// A count with the top bit set, or one whose readings exceed the bytes a
    /// positioned stream has left, fails before anything is allocated; from
    /// a stream of unknown size the readings are read in growing pieces.
    CError read(CInputStream& stream) override;

    /// Room for `capacity` readings (the count becomes 0). Not on the audio
    /// thread: it may take a heap block.
    void reserve(int32_t capacity);
    /// Appends a reading; false when the room is full (nothing allocated).
    bool add(const CAudioVizReading& reading) {
        if (m_count >= m_capacity)
            return false;
        m_readings[m_count++] = reading;
        return true;
    }
    /// Forgets the readings, keeping the room.
    void clear() { m_count = 0; }
    /// Removes reading i; the last one takes its place.
    void removeAt(int32_t i) {
        if (i >= 0 && i < m_count)
            m_readings[i] = m_readings[--m_count];
    }

    int32_t count() const noexcept { return m_count; }
    int32_t capacity() const noexcept { return m_capacity; }
    const CAudioVizReading& at(int32_t i) const { return m_readings[i]; }
    CAudioVizReading& at(int32_t i) { return m_readings[i]; }

private:
    void releaseReadings();
    // Grows the room to `capacity` keeping the first `keep` readings.
    void grow(int32_t capacity, int32_t keep);

    CAudioVizReading* m_readings = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

} // namespace brm
