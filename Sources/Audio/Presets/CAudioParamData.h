#pragma once
// Data items of string and raw parameter values.
//
// A parameter of data type string (1) or raw (2) holds, in each component
// double, the id of a data item; the items live in a CAudioParamData beside
// the doubles: an id-keyed set of texts and byte blocks. Every holder of such
// values keeps its own set (parameter information, value storages, update
// and change records, the editor's copies). Ids are local to one set: moving
// values between holders copies their items with importItem, which numbers
// them anew in the target set.
//
// Ids handed out by a set are its last id + 1, so a fresh set numbers its
// items 1, 2, 3 ...; the last id only grows, except when the set is loaded,
// cleared or assigned. Past the largest 32-bit id the count wraps to the
// negative ids instead of overflowing.
//
// Stream format (little-endian; strings as stream strings):
//   data-item set   u32 count N, then N entries in ascending id order:
//                   id (u32), type (u32: 1 string, 2 raw), payload
//   string payload  stream string
//   raw payload     u32 byte count L, then L bytes
//
// Threads: a set has no lock; its holder guards it (the parameter lock, the
// owner of a storage or record, the editor thread). Items come from the
// pool; a raw item of at most 32 bytes and a short string need no second
// allocation.
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <memory>

namespace brm {

/// One item of a data-item set: a text or a byte block.
class CAudioParamDataItem : public CCheckedObject {
public:
    /// Type codes, also the data type codes of parameter information.
    static constexpr uint32_t kTypeString = 1;
    static constexpr uint32_t kTypeRaw = 2;

    CAudioParamDataItem() = default;
    CAudioParamDataItem(const CAudioParamDataItem&) = delete;
    CAudioParamDataItem& operator=(const CAudioParamDataItem&) = delete;
    virtual ~CAudioParamDataItem() = default;

    /// Items come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// A new item of the same class holding a copy of the content; the
    /// caller owns it.
    virtual CAudioParamDataItem* clone() const = 0;
    /// Writes the payload.
    virtual CError write(COutputStream& stream) const = 0;
    /// Replaces the content with a payload read from the stream.
    virtual CError read(CInputStream& stream) = 0;
    /// kTypeString or kTypeRaw.
    virtual uint32_t getType() const = 0;
};

/// A text item.
class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    CAudioParamDataItemString() = default;
    explicit CAudioParamDataItemString(const CString& text) : m_text(text) {}

    CAudioParamDataItem* clone() const override { return new CAudioParamDataItemString(m_text); }
    /// The text as a stream string.
    CError write(COutputStream& stream) const override;
    /// A stream string (at most CInputStream::kMaxStringBytes bytes).
    CError read(CInputStream& stream) override;
    uint32_t getType() const override { return kTypeString; }

    const CString& text() const { return m_text; }

private:
    CString m_text;
};

/// A byte-block item.
class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    CAudioParamDataItemRaw() = default;
    explicit CAudioParamDataItemRaw(const CBuffer& bytes) : m_bytes(bytes) {}

    CAudioParamDataItem* clone() const override { return new CAudioParamDataItemRaw(m_bytes); }
    /// The byte count, then the bytes.
    CError write(COutputStream& stream) const override;
    /// A byte count and that many bytes; counts of 2^31 or more, or beyond
    /// what a positioned stream has left, are refused before anything is
    /// allocated (the bytes held so far are dropped either way).
    CError read(CInputStream& stream) override;
    uint32_t getType() const override { return kTypeRaw; }

    const CBuffer& bytes() const { return m_bytes; }

private:
    CBuffer m_bytes;
};

/// The id-keyed set of data items of one holder.
class CAudioParamData {
public:
    using ItemMap = COrderedMap<int32_t, std::unique_ptr<CAudioParamDataItem>>;

    CAudioParamData() = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;

    /// Copies the source's item `id` into this set under a new id and
    /// returns that id; the copy is independent of the source. An id the
    /// source does not hold gives an empty string item under the new id.
    int32_t importItem(int32_t id, const CAudioParamData& source);
    /// Deletes the item; nothing when there is none.
    void removeItem(int32_t id);
    /// A new string item holding a copy of `text`; returns its id.
    int32_t addString(const CString& text);
    /// A new raw item without bytes; returns its id.
    int32_t addEmptyRaw();
    /// A new raw item holding a copy of `bytes`; returns its id.
    int32_t addRaw(const CBuffer& bytes);
    /// The text of a string item, else the shared empty string (which the
    /// caller must not change). No copy is made.
    const CString& getString(int32_t id) const;
    /// The bytes of a raw item, else a shared empty buffer (which the caller
    /// must not change). No copy is made.
    const CBuffer& getRaw(int32_t id) const;
    /// Becomes a copy of `other`: this set's items are deleted, the last id
    /// is taken over, and every item of `other` is cloned under its own id.
    void assign(const CAudioParamData& other);
    /// Deletes every item; the last id becomes 0.
    void clear();

    /// Writes the set (see the format above).
    CError save(COutputStream& stream) const;
    /// Replaces the content with a set read from the stream. A later entry
    /// with an id already read replaces the earlier item. On failure the
    /// items read before it stay, and the last id keeps the largest id read.
    /// An item count a positioned stream cannot hold (8 bytes at least per
    /// entry) is refused before any entry is read.
    CError load(CInputStream& stream);

    /// The item of that id, or null.
    const CAudioParamDataItem* findItem(int32_t id) const;
    /// Whether the set holds an item of that id.
    bool contains(int32_t id) const { return m_items.find(id) != nullptr; }
    /// The highest id handed out or read; 0 for a new set.
    int32_t lastId() const { return m_lastId; }
    /// The number of items.
    int32_t count() const { return m_items.count(); }
    /// The items in ascending id order.
    const ItemMap& items() const { return m_items; }

    /// The id a value double names: the nearest whole number, halves away
    /// from zero, limited to the 32-bit range (not-a-number gives 0).
    static int32_t idOfValue(double value);

    /// The bytes a positioned stream has left, or -1 when the stream does
    /// not know its size. Readers of counts check them against it before
    /// they allocate.
    static int64_t bytesLeft(CInputStream& stream);

private:
    // Raises the last id by one (wrapping past the largest id) and stores
    // `item` under it, deleting an item already there; returns the id.
    int32_t addItem(CAudioParamDataItem* item);

    int32_t m_lastId = 0;
    ItemMap m_items;
};

} // namespace brm
