// The compiled-document reader and tree construction of CObject:
// loadFromResource, readElement, the replay of template bodies by init and
// createChildren, and createChild.
#include "Core/Objects/CObjectDocument.h"

#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CResourceReader.h"

#include <cstring>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CObject";

// Error positions of this source.
constexpr int32_t kLineOpen = 57;
constexpr int32_t kLineNotResident = 61;
constexpr int32_t kLineBadTable = 66;
constexpr int32_t kLineReadRoot = 86;
constexpr int32_t kLineCreateChildNoTemplate = 516;
constexpr int32_t kLineCreateChildAdd = 523;
constexpr int32_t kLineCreateChildClass = 531;
constexpr int32_t kLineCreateChildAttributes = 540;
constexpr int32_t kLineCreateChildInit = 543;
constexpr int32_t kLineCreateChildChildren = 544;
constexpr int32_t kLineCreateChildInitChilds = 545;
constexpr int32_t kLineTemplateChildren = 974;
constexpr int32_t kLineTemplateInitChilds = 975;
// One position serves all errors made by malformed; the reason text tells them apart.
constexpr int32_t kLineMalformed = 990;
constexpr int32_t kLineStoreAttribute = 1017;
constexpr int32_t kLineInit = 1023;
constexpr int32_t kLineCreateChildren = 1024;
constexpr int32_t kLineAddChild = 1040;
constexpr int32_t kLineReadChild = 1043;
constexpr int32_t kLineInitChilds = 1058;

// Tokens name strings by u16 index, which reaches 65535, so 65536 is the most strings a document
// can address.
constexpr uint32_t kMaxStrings = 65536;

// Assembles the value byte by byte, so neither alignment nor the host's byte order matters: 10 02
// 00 00 (hex) gives 0x210, or 528. The caller must already know that four bytes are there.
uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bounded reads from a cursor; false when the bytes are not there.
bool take8(CDocumentCursor& c, uint8_t& out) {
    // Compares the bytes left instead of advancing first, so a failed read leaves both the cursor
    // and the output untouched. The wider reads below keep the same rule.
    if (c.end - c.position < 1)
        return false;
    out = c.position[0];
    c.position += 1;
    return true;
}

bool take16(CDocumentCursor& c, uint16_t& out) {
    if (c.end - c.position < 2)
        return false;
    out = uint16_t(c.position[0] | c.position[1] << 8);
    c.position += 2;
    return true;
}

bool take32(CDocumentCursor& c, uint32_t& out) {
    if (c.end - c.position < 4)
        return false;
    out = u32At(c.position);
    c.position += 4;
    return true;
}

// The count is 64-bit so that a full u32 body length or an attribute count times four is compared
// without wrapping. On failure the cursor stays where it was.
bool skip(CDocumentCursor& c, uint64_t count) {
    if (uint64_t(c.end - c.position) < count)
        return false;
    c.position += count;
    return true;
}

CError malformed(const CString& context, const char* reason) {
    return makeError(nullptr, kReportedPath, kLineMalformed, context,
                     "@brmstr_CObject_readElement_Malformed Malformed object document: %1.", CString(reason));
}

} // namespace

// --- String table -----------------------------------------------------------------------

CDocumentStringTable* CDocumentStringTable::create() { return new CDocumentStringTable(); }

void* CDocumentStringTable::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CDocumentStringTable::operator delete(void* block) noexcept { CMemoryPool::free(block); }

void CDocumentStringTable::release() {
    if (--m_refCount == 0)
        delete this; // the strings go last to first with the array
}

// Checks the header fields in an order where each test makes the next one's arithmetic valid, then
// checks and decodes the strings one by one. m_count is set only after the last string has passed,
// so a new table whose decoding failed answers null for every index.
bool CDocumentStringTable::decode(const uint8_t* data, uint32_t size, bool resident, const uint8_t*& tokens,
                                  const char*& reason) {
    if (size < 8) {
        reason = "the header is cut short";
        return false;
    }
    const uint32_t count = u32At(data);
    const uint32_t length = u32At(data + 4);
    if (count > kMaxStrings) {
        reason = "more strings than a document may hold";
        return false;
    }
    // The size test above keeps this subtraction from wrapping. A document of 100 bytes allows a
    // length of at most 92.
    if (uint64_t(length) > uint64_t(size) - 8) {
        reason = "the string area runs past the end";
        return false;
    }
    // Multiplied in 64 bits so a large count cannot wrap. Three strings need 12 offset bytes, so a
    // length of 11 fails here.
    if (uint64_t(count) * 4 > length) {
        reason = "the offset table runs past the string area";
        return false;
    }
    const uint8_t* pool = data + 8 + uint64_t(count) * 4;
    const uint8_t* poolEnd = data + 8 + length;
    // Strings are appended in index order to an emptied array, which is what makes at(i) return
    // string i of the document.
    m_strings.deleteAll();
    m_strings.setCapacity(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = u32At(data + 8 + uint64_t(i) * 4);
        const uint8_t* text = data + 8 + uint64_t(offset);
        // Offsets count from byte 8, so adding 8 compares them with the pool's start. With 3
        // strings and a length of 20, the offset table fills 0 to 11 and only offsets 12 to 19 are
        // accepted.
        if (uint64_t(offset) + 8 < uint64_t(pool - data) || uint64_t(offset) >= length) {
            reason = "a string offset lies outside the string pool";
            return false;
        }
        // The search stops at the pool's end, and the offset test guarantees at least one byte to
        // search. Without a terminator found here, fromUtf8 would read on into the token stream or
        // beyond.
        if (!std::memchr(text, 0, size_t(poolEnd - text))) {
            reason = "a string is not terminated inside the string pool";
            return false;
        }
        m_strings.add(CString())->fromUtf8(reinterpret_cast<const char*>(text));
    }
    m_count = count;
    m_offsets = data + 8;
    m_resident = resident ? 1 : 0;
    // The token stream follows the pool directly: a length of 20 puts the root record at byte 28.
    tokens = poolEnd;
    return true;
}

// --- Template bodies ------------------------------------------------------------------------

CTemplateBody::CTemplateBody(const uint8_t* record, uint32_t length, bool resident, const CString& tag,
                             CDocumentStringTable* table)
    : m_resident(resident ? 1 : 0), m_record(record), m_length(length), m_tag(tag), m_table(table) {
    // The body's own reference keeps the strings alive after loadFromResource has dropped the
    // reader's.
    m_table->addRef();
}

CTemplateBody::~CTemplateBody() { m_table->release(); }

void* CTemplateBody::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CTemplateBody::operator delete(void* block) noexcept { CMemoryPool::free(block); }

// The address of this function doubles as a type mark: readNodeChildren and documentBody compare a
// template's deleter with it to recognise bodies made by this reader.
void CTemplateBody::destroy(CTemplateBody* body) { delete body; }

// --- Reading -------------------------------------------------------------------------------

CError CObject::loadFromResource(const CString& document, bool runLifeCycle) {
    CResourceReader reader;
    if (CError error = reader.openInputStream(document))
        return trail(std::move(error), kLineOpen);
    int64_t size = 0;
    const uint8_t* data = reader.getDataPtr();
    if (!reader.isResource() || reader.getSize(size) != nullptr) {
        // Only embedded documents are read; they stay valid for the life of
        // the library, so template bodies can point into them.
        return makeError(nullptr, kReportedPath, kLineNotResident, m_fullName,
                         "@brmstr_CObject_loadFromResource_NotResident Object document '%1' is not an embedded "
                         "resource.",
                         document);
    }
    // The upper limit is needed because decode takes a 32-bit size; a larger value would be
    // truncated by the cast below.
    if (!data || size < 8 || size > int64_t(UINT32_MAX))
        return trail(malformed(m_fullName, "the header is cut short"), kLineReadRoot);

    CDocumentStringTable* table = CDocumentStringTable::create();
    const uint8_t* tokens = nullptr;
    const char* reason = nullptr;
    if (!table->decode(data, uint32_t(size), true, tokens, reason)) {
        table->release();
        return trail(malformed(m_fullName, reason), kLineBadTable);
    }
    CDocumentCursor cursor{tokens, data + size};
    // The root record opens with a tag index that is skipped, because its attributes and children
    // go to this existing object and no new one is made.
    CError error =
        readElement(cursor, table, {.resident = true, .runLifeCycle = runLifeCycle, .skipRecordNumber = true});
    // Released before the error is looked at, so both outcomes give up the reader's reference.
    // Template bodies made during the read hold their own.
    table->release();
    if (error)
        return trail(std::move(error), kLineReadRoot);
    return nullptr;
}

// Reads one node into this object: attributes first, then init and createChildren, then the
// document's children, then initChilds. The flags select parts of that sequence, so the same code
// serves a whole load, a child node and the two replay passes over a template body. The first
// error ends the read and leaves what was already applied in place.
CError CObject::readElement(CDocumentCursor& cursor, CDocumentStringTable* table, ElementReading how) {
    const bool resident = how.resident;
    const bool runLifeCycle = how.runLifeCycle;
    const bool skipRecordNumber = how.skipRecordNumber;
    if (skipRecordNumber && !skip(cursor, 4))
        return malformed(m_fullName, "a record is cut short");
    uint8_t kind = 0;
    if (!take8(cursor, kind))
        return malformed(m_fullName, "a node is cut short");

    // A template body has no attribute or child lists to parse here, so it leaves before the steps
    // below and finishes its life cycle on its own.
    if (kind == 1)
        return readTemplateBodyNode(cursor, table, how);
    if (kind != 0)
        return malformed(m_fullName, "a node of unknown kind");

    if (CError error = readNodeAttributes(cursor, table, how.skipAttributes))
        return error;

    // The attributes are already stored at this point, so init can use them. createChildren comes
    // before the document's own children are read, so children replayed from a template are made
    // ahead of them.
    if (runLifeCycle) {
        if (CError error = init())
            return trail(std::move(error), kLineInit);
        if (CError error = createChildren())
            return trail(std::move(error), kLineCreateChildren);
    }

    // An attributes-only pass stops in front of the child count and leaves the cursor in mid-node.
    // That suits readTemplateAttributes, which discards its cursor afterwards.
    if (!how.attributesOnly) {
        if (CError error = readNodeChildren(cursor, table, resident))
            return error;
    }

    // initChilds has to wait until the children exist, and the stage changes only when every
    // earlier step has succeeded.
    if (runLifeCycle) {
        if (CError error = initChilds())
            return trail(std::move(error), kLineInitChilds);
        m_stage = kStageBuilt;
    }
    return nullptr;
}

// Stores the body unparsed: its bytes are bounds-checked as one block and stepped over, and their
// contents are checked only when an object replays them. An error inside a body therefore appears
// at replay, not at load.
CError CObject::readTemplateBodyNode(CDocumentCursor& cursor, CDocumentStringTable* table, ElementReading how) {
    // A deferred template body: only as the node of a template entry.
    if (how.skipRecordNumber || !equalsAscii(m_tag, "template"))
        return malformed(m_fullName, "a template body outside a template entry");
    // The body keeps a bare pointer into the document's bytes, so those bytes must outlive the
    // template object.
    if (!how.resident)
        return malformed(m_fullName, "a template body in a document that is not resident");
    uint16_t tagIndex = 0;
    uint32_t length = 0;
    if (!take16(cursor, tagIndex) || !take32(cursor, length))
        return malformed(m_fullName, "a template body is cut short");
    const CString* tag = table->at(tagIndex);
    if (!tag)
        return malformed(m_fullName, "a string index is out of range");
    // Taken before skip moves the cursor past the body. A length of 40 with 30 bytes left fails at
    // the skip, before any body is made.
    const uint8_t* record = cursor.position;
    if (!skip(cursor, length))
        return malformed(m_fullName, "a template body runs past the end");
    setTemplateBody(new CTemplateBody(record, length, how.resident, *tag, table), &CTemplateBody::destroy, *tag);
    // readElement has already branched off before its own life-cycle calls, so the remaining steps
    // run here, whatever runLifeCycle says. init is not one of them.
    if (CError error = createChildren())
        return trail(std::move(error), kLineTemplateChildren);
    if (CError error = initChilds())
        return trail(std::move(error), kLineTemplateInitChilds);
    m_stage = kStageBuilt;
    return nullptr;
}

CError CObject::readNodeAttributes(CDocumentCursor& cursor, CDocumentStringTable* table, bool skipAttributes) {
    uint16_t attributeCount = 0;
    if (!take16(cursor, attributeCount))
        return malformed(m_fullName, "an attribute count is cut short");
    if (skipAttributes) {
        // Each attribute is two u16 indexes, so three attributes skip 12 bytes and leave the
        // cursor at the child count.
        if (!skip(cursor, uint64_t(attributeCount) * 4))
            return malformed(m_fullName, "attributes are cut short");
        return nullptr;
    }
    for (uint16_t i = 0; i < attributeCount; ++i) {
        uint16_t nameIndex = 0;
        uint16_t valueIndex = 0;
        if (!take16(cursor, nameIndex) || !take16(cursor, valueIndex))
            return malformed(m_fullName, "attributes are cut short");
        // Every index comes from the document; at answers null for one that is not below the
        // string count, which is tested before either pointer is used.
        const CString* name = table->at(nameIndex);
        const CString* value = table->at(valueIndex);
        if (!name || !value)
            return malformed(m_fullName, "a string index is out of range");
        // The empty text and "false" only change an attribute the object
        // already has.
        if ((value->isEmpty() || equalsAscii(*value, "false")) && !m_attributes.contains(*name))
            continue;
        if (CError error = setAttr(*name, *value, false))
            return trail(std::move(error), kLineStoreAttribute);
    }
    return nullptr;
}

// Reads the children depth first from the one shared cursor. A child's node directly follows its
// tag and name, so each readElement call must consume exactly its own node or the next entry would
// be read from the wrong place.
CError CObject::readNodeChildren(CDocumentCursor& cursor, CDocumentStringTable* table, bool resident) {
    uint16_t childCount = 0;
    if (!take16(cursor, childCount))
        return malformed(m_fullName, "a child count is cut short");
    for (uint16_t i = 0; i < childCount; ++i) {
        uint16_t tagIndex = 0;
        uint16_t nameIndex = 0;
        if (!take16(cursor, tagIndex) || !take16(cursor, nameIndex))
            return malformed(m_fullName, "a child entry is cut short");
        const CString* tag = table->at(tagIndex);
        const CString* name = table->at(nameIndex);
        if (!tag || !name)
            return malformed(m_fullName, "a string index is out of range");
        // Bounds the recursion between this method and readElement. Testing before addChild means
        // there is no new child to release on this error.
        if (cursor.depth >= kMaxDocumentDepth)
            return malformed(m_fullName, "elements are nested too deeply");
        CObject* child = nullptr;
        if (CError error = addChild(child, *tag, *name, false))
            return trail(std::move(error), kLineAddChild);
        ++cursor.depth;
        // A child runs its full life cycle even when the parent is only being replayed, since the
        // child is new. Its node starts at the kind byte, so no record number is skipped.
        CError childError = child->readElement(cursor, table, {.resident = resident, .runLifeCycle = true});
        // Restored before the error test, so the depth is balanced on both paths.
        --cursor.depth;
        if (childError) {
            // Only the failing child is released here; siblings completed earlier stay with this
            // object.
            releaseTree(child);
            return trail(std::move(childError), kLineReadChild);
        }
        // A template object is registered under the name the document
        // gives it, so a later template of the same name replaces an
        // earlier one (its local name may carry "#n").
        if (child->templateBody() && child->m_templateBody.deleter == &CTemplateBody::destroy)
            m_templates.getOrAdd(*name)->value = child;
    }
    return nullptr;
}

// --- Template replay -------------------------------------------------------------------------

namespace {

// The document body of a template object, when it is one of the reader's.
const CTemplateBody* documentBody(const CObject* source, CTemplateBodyDeleter deleter) {
    // A body with a different deleter did not come from this reader, so its layout is not assumed.
    // It counts as no body, and the replay then does nothing and succeeds.
    if (!source || !source->templateBody() || deleter != &CTemplateBody::destroy)
        return nullptr;
    return source->templateBody();
}

} // namespace

// First replay pass: applies the attributes of the template body's root element to this object and
// leaves its children for readTemplateChildren.
CError CObject::readTemplateAttributes() {
    const CTemplateBody* body =
        documentBody(m_templateSource, m_templateSource ? m_templateSource->m_templateBody.deleter : nullptr);
    if (!body)
        return nullptr; // nothing to replay
    CDocumentStringTable* table = body->table();
    table->addRef(); // the template may go while its body is replayed
    // The cursor ends with the body, not the document, so a count that overruns the body is
    // reported as malformed even though more document bytes follow. The bytes themselves belong to
    // the resident document, so only the strings need the extra reference.
    CDocumentCursor cursor{body->record(), body->record() + body->length()};
    // runLifeCycle is left out because this object is already inside its own life cycle; setting
    // it would call init again from within the replay.
    CError error =
        readElement(cursor, table, {.resident = body->isResident(), .skipRecordNumber = true, .attributesOnly = true});
    table->release();
    return error;
}

// Second pass over the same bytes. It steps over the attributes, so values changed since the first
// pass are not overwritten, and then builds the children.
CError CObject::readTemplateChildren() {
    const CTemplateBody* body =
        documentBody(m_templateSource, m_templateSource ? m_templateSource->m_templateBody.deleter : nullptr);
    if (!body)
        return nullptr;
    CDocumentStringTable* table = body->table();
    table->addRef();
    CDocumentCursor cursor{body->record(), body->record() + body->length()};
    CError error =
        readElement(cursor, table, {.resident = body->isResident(), .skipRecordNumber = true, .skipAttributes = true});
    table->release();
    return error;
}

// --- createChild ------------------------------------------------------------------------------

CError CObject::createChild(CObject*& child, const CString& templateName, const CString& name, bool checkExists,
                            CAttrList* pending, const CAttrList* attributes) {
    return createChildChecked(child, templateName, name, checkExists, pending, attributes, nullptr, false);
}

CError CObject::createChildLiteral(CObject*& child, const CString& templateName, const CString& name, bool checkExists,
                                   CAttrList* pending, const CAttrList* attributes) {
    // Differs from createChild only in the last flag, which reaches both setAttributes and the
    // pending state that init sees.
    return createChildChecked(child, templateName, name, checkExists, pending, attributes, nullptr, true);
}

// Adds the object, checks its class, then runs attributes, init, createChildren and initChilds,
// stopping at the first error. A missing template returns before child is written; a failed add or
// class check leaves it null. If a later step fails, child still points to the made object, which
// is not released here, so the caller must deal with it.
CError CObject::createChildChecked(CObject*& child, const CString& templateName, const CString& name, bool checkExists,
                                   CAttrList* pending, const CAttrList* attributes, bool (*isOfClass)(CObject*),
                                   bool literal) {
    if (checkExists && !findTemplate(templateName)) {
        return makeError(nullptr, kReportedPath, kLineCreateChildNoTemplate, m_fullName,
                         "@brmstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", templateName);
    }
    child = nullptr;
    CObject* made = nullptr;
    if (CError error = addChild(made, templateName, name, true))
        return trail(std::move(error), kLineCreateChildAdd);
    // Checked before child is set and before any attribute or init runs, so an object of the wrong
    // class is dropped without the caller seeing it.
    if (isOfClass && !isOfClass(made)) {
        releaseTree(made);
        return makeError(nullptr, kReportedPath, kLineCreateChildClass, m_fullName,
                         "@brmstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag "
                         "'%1', child name '%2').",
                         templateName, name);
    }
    child = made;
    made->m_pendingAttributes = pending;
    made->m_pendingLiteral = literal ? 1 : 0;
    // Errors are collected here instead of returned at once, so the borrowed pending pointer is
    // cleared on every path.
    CError error = nullptr;
    // Applied ahead of init, so init finds these values already stored, while the pending list is
    // only made reachable to it.
    if (attributes) {
        if (CError e = made->setAttributes(*attributes, false, literal))
            error = trail(std::move(e), kLineCreateChildAttributes);
    }
    if (!error) {
        if (CError e = made->init())
            error = trail(std::move(e), kLineCreateChildInit);
    }
    // The pending attributes are borrowed for init only.
    made->m_pendingAttributes = nullptr;
    made->m_pendingLiteral = 0;
    if (!error) {
        // Runs after the pending list is cleared, so code called from here on must not expect it.
        if (CError e = made->createChildren())
            error = trail(std::move(e), kLineCreateChildChildren);
    }
    if (!error) {
        if (CError e = made->initChilds())
            error = trail(std::move(e), kLineCreateChildInitChilds);
    }
    return error;
}

} // namespace brm
