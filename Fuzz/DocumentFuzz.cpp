// Compiled object documents (CObject::loadFromResource and readElement, and
// the replay of template bodies by createChild).
//
// Input: one byte of options (bit 0: run the root's life cycle, bit 1:
// instantiate the root's templates afterwards), then the document, which is
// registered as an embedded resource and loaded onto a fresh root.
// Properties: the reader accepts exactly the documents that a structural
// reference walker written from the format accepts (counts, indexes,
// lengths, template bodies only in "template" entries, nesting at most
// kMaxDocumentDepth below the root), and on success it has made exactly one
// object per child entry; templates instantiate or fail cleanly.
#include "FuzzSupport.h"

#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CResourceReader.h"

#include <string>

using namespace brm;
using namespace brm::fuzz;

namespace {

// The format, walked by hand. Strings are decoded with the framework's
// UTF-8 decoder (only the tag "template" matters here).
class ReferenceWalker {
public:
    ReferenceWalker(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    /// Whether the document is sound; `objects` is then the number of child
    /// entries it holds (template bodies unread).
    bool walk(int64_t& objects) {
        if (!readTable())
            return false;
        uint32_t record = 0;
        uint8_t kind = 0;
        if (!u32(record) || !u8(kind) || kind != 0)
            return false;
        if (!element(0))
            return false;
        objects = m_objects;
        return true;
    }

private:
    bool readTable() {
        if (m_size < 8)
            return false;
        const uint32_t count = le32(m_data);
        const uint32_t length = le32(m_data + 4);
        if (count > 65536 || uint64_t(length) > m_size - 8 || uint64_t(count) * 4 > length)
            return false;
        const uint8_t* poolEnd = m_data + 8 + length;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = le32(m_data + 8 + 4 * size_t(i));
            if (offset < uint64_t(count) * 4 || offset >= length)
                return false;
            const uint8_t* text = m_data + 8 + offset;
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(text, 0, size_t(poolEnd - text)));
            if (!end)
                return false;
            CString s;
            s.fromUtf8(reinterpret_cast<const char*>(text));
            m_isTemplate.push_back(s.compare(CString("template")) == 0);
        }
        m_pos = 8 + size_t(length);
        return true;
    }

    bool element(int depth) {
        uint16_t attributes = 0, children = 0;
        if (!u16(attributes))
            return false;
        for (uint32_t i = 0; i < attributes; ++i) {
            uint16_t name = 0, value = 0;
            if (!u16(name) || !u16(value) || !known(name) || !known(value))
                return false;
        }
        if (!u16(children))
            return false;
        for (uint32_t i = 0; i < children; ++i) {
            uint16_t tag = 0, name = 0;
            if (!u16(tag) || !u16(name) || !known(tag) || !known(name))
                return false;
            if (depth >= kMaxDocumentDepth)
                return false;
            ++m_objects;
            uint8_t kind = 0;
            if (!u8(kind))
                return false;
            if (kind == 0) {
                if (!element(depth + 1))
                    return false;
            } else if (kind == 1) {
                uint16_t bodyTag = 0;
                uint32_t length = 0;
                if (!m_isTemplate[tag] || !u16(bodyTag) || !u32(length) || !known(bodyTag) || length > m_size - m_pos)
                    return false;
                m_pos += length;
            } else {
                return false;
            }
        }
        return true;
    }

    bool known(uint16_t index) const { return index < m_isTemplate.size(); }
    bool u8(uint8_t& v) {
        if (m_size - m_pos < 1)
            return false;
        v = m_data[m_pos++];
        return true;
    }
    bool u16(uint16_t& v) {
        if (m_size - m_pos < 2)
            return false;
        v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (m_size - m_pos < 4)
            return false;
        v = le32(m_data + m_pos);
        m_pos += 4;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int64_t m_objects = 0;
    std::vector<bool> m_isTemplate;
};

int64_t descendants(const CObject* root) {
    int64_t count = 0;
    std::vector<const CObject*> open{root};
    while (!open.empty()) {
        const CObject* o = open.back();
        open.pop_back();
        for (int32_t i = 0; i < o->childCount(); ++i) {
            open.push_back(o->children()[i]);
            ++count;
        }
    }
    return count;
}

CObject* g_shared = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_shared) {
        CObject::registerBaseClassRecord();
        g_shared = new CObject();
        g_shared->setUpRoot();
        CObject::setSharedRoot(g_shared); // objects stay writable after initChilds
    }
    Input input(data, size);
    const uint8_t options = input.byte();
    const size_t documentSize = input.restSize();
    if (documentSize > 0x7FFFFFF0u)
        return 0;

    // The resource: a u32 size, then the bytes, registered under one name.
    std::vector<uint8_t> resource(4 + documentSize);
    const uint32_t n = uint32_t(documentSize);
    std::memcpy(resource.data(), &n, 4);
    if (documentSize)
        std::memcpy(resource.data() + 4, input.rest(), documentSize);
    static const char kName[] = "FuzzDocument.xml";
    const CEmbeddedResource directory[] = {{resource.data(), kName}, {nullptr, nullptr}};
    CResourceReader::registerResources(directory);

    int64_t expectedObjects = 0;
    ReferenceWalker walker(input.rest(), documentSize);
    const bool sound = walker.walk(expectedObjects);

    CObject* root = new CObject();
    root->setUpRoot();
    const bool ok = !failed(root->loadFromResource(CString(kName), (options & 1) != 0));
    FUZZ_CHECK(ok == sound, "reader %d, reference %d", int(ok), int(sound));
    if (ok) {
        const int64_t made = descendants(root);
        FUZZ_CHECK(made == expectedObjects, "made %lld objects, the document holds %lld", (long long)made,
                   (long long)expectedObjects);
    }
    if (options & 2) {
        std::vector<CString> names;
        for (auto it = root->templates().begin(); !it.atEnd() && names.size() < 8; it.next())
            names.push_back(it->key);
        for (const CString& name : names) {
            CObject* made = nullptr;
            root->createChild(made, name, CString("instance"), false).drop();
        }
    }
    CObject::releaseTree(root);
    return 0;
}
