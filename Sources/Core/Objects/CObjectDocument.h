#pragma once
// Compiled object documents: the embedded, pre-compiled form of the
// declarative documents from which object trees are built.
//
// Layout (all integers little-endian, offsets in bytes):
//   0        u32 N      number of strings (at most 65536)
//   4        u32 L      bytes of the offset table and string pool
//   8        u32 × N    offset of string i, counted from byte 8
//   8 + 4N   pool       NUL-terminated UTF-8 strings
//   8 + L    the root record: u32 tag index (unused), then a node
// A node starts with a kind byte:
//   0 element: u16 A, A × (u16 name, u16 value); u16 C, C × (u16 tag,
//     u16 object name, the child's node)
//   1 deferred template body (only as the node of a "template" child):
//     u16 tag of the body's root, u32 B, then B bytes: one record (u32 tag
//     index, then an element node)
// String 0 is the empty text. The compiler (Tools/DocCompiler) numbers the
// strings in order of first use and sorts the pool by byte value; the
// reader relies on neither.
//
// The reader (CObject::loadFromResource / readElement) reads resident
// documents in place and checks every string index, count, offset and length
// against the document's size: a malformed document is an error, never a
// read outside it.
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstdint>

namespace brm {

class CErrorList;

/// The decoded strings of one loaded document, shared by reference count
/// between the reader and every template body made from that load.
class CDocumentStringTable {
public:
    /// A new, empty table with one reference.
    static CDocumentStringTable* create();

    /// Pool allocation.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    void addRef() { ++m_refCount; }
    /// Drops a reference; the last one deletes the table and its strings
    /// (the last string first).
    void release();

    /// Decodes the string table of the document of `size` bytes at `data`
    /// and returns where its token stream starts. A malformed table leaves
    /// `reason` set (8-bit text) and returns false.
    bool decode(const uint8_t* data, uint32_t size, bool resident, const uint8_t*& tokens, const char*& reason);

    uint32_t count() const { return m_count; }
    bool isResident() const { return m_resident != 0; }
    /// String `index`, or null when the index is not below count().
    const CString* at(uint32_t index) const { return index < m_count ? m_strings.at(int32_t(index)) : nullptr; }

private:
    CDocumentStringTable() = default;
    ~CDocumentStringTable() = default;

    uint32_t m_refCount = 1;
    uint32_t m_count = 0;
    const uint8_t* m_offsets = nullptr; // inside the resident document
    uint8_t m_resident = 0;
    CStringPtrArray m_strings;
};

/// The deferred body of a run-time template, owned by its template object:
/// the body's record inside the resident document, the tag of its root
/// element and a reference to the document's strings.
class CTemplateBody {
public:
    CTemplateBody(const uint8_t* record, uint32_t length, bool resident, const CString& tag,
                  CDocumentStringTable* table);
    ~CTemplateBody();
    CTemplateBody(const CTemplateBody&) = delete;
    CTemplateBody& operator=(const CTemplateBody&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// The deleter the template object is given (CObject::setTemplateBody).
    static void destroy(CTemplateBody* body);

    const uint8_t* record() const { return m_record; }
    uint32_t length() const { return m_length; }
    bool isResident() const { return m_resident != 0; }
    const CString& tag() const { return m_tag; }
    CDocumentStringTable* table() const { return m_table; }

private:
    uint8_t m_resident;
    const uint8_t* m_record;
    uint32_t m_length;
    CString m_tag;
    CDocumentStringTable* m_table;
};

} // namespace brm
