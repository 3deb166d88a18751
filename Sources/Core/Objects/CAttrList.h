#pragma once
// An ordered map from attribute name to CAttrValue: the attributes of an
// object and the named arguments of an event.
//
// Names are unique and ordered by the framework strings' ordinal comparison
// (8-bit and 16-bit names compare by code unit). A name inserted without a
// value gets an empty one (type 5, flags 0, no text). Values own their text
// objects; nodes and texts come from the pool.
//
// Copying a list clones it node by node with the same shape and colours;
// each copy is neither queued nor carries a cached handler, and a value that
// is not text loses its cached text (see CAttrValue's copy).
//
// The getters convert as CAttrValue does and cache on success; an absent
// name inserts nothing and gives false, 0, 0.0 or the shared empty string.
//
// Threads: no lock (see CAttrValue: reads write the cache).
#include "Core/Objects/CAttrValue.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"

namespace brm {

class CAttrList : public COrderedMap<CString, CAttrValue> {
    using Base = COrderedMap<CString, CAttrValue>;

public:
    CAttrList() = default;
    CAttrList(const CAttrList& other) : Base() { assign(other); }
    CAttrList& operator=(const CAttrList& other) {
        assign(other);
        return *this;
    }

    /// Lists that live on their own come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// The value stored under the name, inserted empty when absent.
    CAttrValue& getOrAdd(const CString& name) { return Base::getOrAdd(name)->value; }
    /// The same for an 8-bit literal name (null is the empty name); this is
    /// how events fill their argument lists.
    CAttrValue& getOrAddLiteral(const char* name) { return getOrAdd(CString(name)); }

    /// The value stored under the name, or null; never inserts.
    CAttrValue* findValue(const CString& name) const {
        Node* n = find(name);
        return n ? &n->value : nullptr;
    }
    bool contains(const CString& name) const { return find(name) != nullptr; }

    /// Typed reads of the value under the name (default on absence or a
    /// failed conversion).
    double getDouble(const CString& name) const;
    int32_t getInt(const CString& name) const;
    bool getBool(const CString& name) const;
    /// The value's text (CAttr::getString), or the shared empty string.
    /// Valid until the value changes.
    const CString& getText(const CString& name) const;

    /// Stores under the name: text as it is (type 3), text typed as by
    /// CAttrValue::setFromString, or an integer. Return the value.
    CAttrValue& setText(const CString& name, const CString& text);
    CAttrValue& setFromString(const CString& name, const CString& text);
    CAttrValue& setInt(const CString& name, int32_t value);
};

} // namespace brm
