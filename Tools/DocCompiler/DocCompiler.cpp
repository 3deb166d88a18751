/*
 * Parses the XML with pugixml and walks the tree once, depth first, appending binary records to a
 * Writer. The records refer to text by 16-bit index, which the Writer hands out as strings are
 * first met. Only when the walk is done can finish() lay out the string area, since its size
 * depends on all strings; it then puts that area in front of the records. Errors at any depth are
 * thrown as CompileError, and compileDocument turns them into a false return with a message.
 */
#include "DocCompiler.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <map>

namespace brm::doccompiler {

namespace {

// Indexes are stored in 16 bits, so 65536 strings use up the values 0 to 65535. A count is itself
// stored in 16 bits and therefore stops at 65535.
constexpr size_t kMaxStrings = 65536;
constexpr size_t kMaxCount = 65535;

// Unwinds the recursive walk in one step; compileDocument catches it, so it does not reach
// callers.
struct CompileError {
    std::string message;
};

class Writer {
public:
    // Interning the empty text first is what reserves index 0 for it.
    explicit Writer(const std::string& xml) : m_xml(xml) { intern(std::string()); }

    std::vector<uint8_t>& tokens() { return m_tokens; }

    // The 1-based line of a node in the source, for messages.
    size_t lineOf(const pugi::xml_node& node) const {
        const ptrdiff_t offset = node.offset_debug();
        if (offset < 0)
            return 0;
        return size_t(std::count(m_xml.begin(), m_xml.begin() + std::min<size_t>(size_t(offset), m_xml.size()), '\n')) +
               1;
    }

    [[noreturn]] void fail(const pugi::xml_node& node, const std::string& what) const {
        throw CompileError{"line " + std::to_string(lineOf(node)) + ": " + what};
    }

    uint16_t intern(const std::string& s) {
        auto it = m_index.find(s);
        if (it != m_index.end())
            return it->second;
        // Tested only for a new string, so known strings still resolve when the table is full.
        if (m_strings.size() >= kMaxStrings)
            throw CompileError{"more than 65536 different strings"};
        const uint16_t index = uint16_t(m_strings.size());
        m_index.emplace(s, index);
        m_strings.push_back(s);
        return index;
    }

    void u8(uint8_t v) { m_tokens.push_back(v); }
    void u16(uint16_t v) {
        // Low byte first, as in all multi-byte values here: 0x1234 is stored as 34 12.
        m_tokens.push_back(uint8_t(v));
        m_tokens.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_tokens.push_back(uint8_t(v >> (8 * i)));
    }
    // Overwrites four bytes that must already have been written at `at`; it does not grow the
    // buffer.
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_tokens[at + i] = uint8_t(v >> (8 * i));
    }

    // Header, offset table and pool, then the tokens.
    std::vector<uint8_t> finish() const {
        // Sorts a list of indexes, not the strings themselves: the records already hold the
        // original indexes, so those must keep their meaning.
        std::vector<size_t> order(m_strings.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_strings[a] < m_strings[b]; });
        const size_t n = m_strings.size();
        std::vector<uint32_t> offsets(n);
        std::vector<uint8_t> pool;
        for (size_t i : order) {
            // Offsets count from the start of the offset table, which takes 4 * n bytes. For the
            // strings "", "b", "a" in that order the table takes 12 bytes and the pool holds "",
            // "a", "b", so the offsets by index are 12, 15, 13.
            offsets[i] = uint32_t(4 * n + pool.size());
            pool.insert(pool.end(), m_strings[i].begin(), m_strings[i].end());
            pool.push_back(0);
        }
        // Summed in 64 bits so that an oversized area is detected rather than wrapped; the 8
        // leaves room for the header.
        const uint64_t length = 4 * uint64_t(n) + pool.size();
        if (length > 0xFFFFFFFFu - 8)
            throw CompileError{"the string area is too large"};
        std::vector<uint8_t> out;
        auto put32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        // The second header word covers table and pool, so the records start at 8 + length. In the
        // example above that is 8 + 17 = 25.
        put32(uint32_t(n));
        put32(uint32_t(length));
        for (uint32_t o : offsets)
            put32(o);
        out.insert(out.end(), pool.begin(), pool.end());
        out.insert(out.end(), m_tokens.begin(), m_tokens.end());
        return out;
    }

private:
    // A reference, not a copy: the source text must outlive the Writer.
    const std::string& m_xml;
    std::map<std::string, uint16_t> m_index;
    std::vector<std::string> m_strings;
    std::vector<uint8_t> m_tokens;
};

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool isText(const pugi::xml_node& n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

std::string objectName(const pugi::xml_node& element) {
    // A name attribute that is present but empty still wins over the tag.
    if (pugi::xml_attribute a = element.attribute("name"))
        return a.value();
    const std::string tag = element.name();
    const size_t colon = tag.rfind(':');
    return colon == std::string::npos ? tag : tag.substr(colon + 1);
}

// Needed because the two functions call each other; the recursion goes as deep as the XML is
// nested.
void writeElementNode(Writer& w, const pugi::xml_node& element);

// A child entry of `child` (tag and object name, then its node).
void writeChildEntry(Writer& w, const pugi::xml_node& child) {
    const std::string tag = child.name();
    if (tag == "template") {
        const pugi::xml_attribute nameAttr = child.attribute("name");
        if (!nameAttr || std::strlen(nameAttr.value()) == 0)
            w.fail(child, "a template needs a name");
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            if (std::strcmp(a.name(), "name") != 0)
                w.fail(child, std::string("a template takes no attribute but its name (found '") + a.name() + "')");
        pugi::xml_node body;
        for (pugi::xml_node n = child.first_child(); n; n = n.next_sibling()) {
            if (n.type() == pugi::node_element) {
                if (body)
                    w.fail(n, "a template holds exactly one element");
                body = n;
            } else if (isText(n) && !trimmed(n.value()).empty()) {
                w.fail(n, "a template holds no text");
            }
        }
        if (!body)
            w.fail(child, "a template holds exactly one element");
        // Must be refused here, because writeElementNode skips a "name" attribute without a word.
        if (body.attribute("name"))
            w.fail(body, "the root element of a template takes its name from its instance, not from 'name'");
        if (std::strcmp(body.name(), "template") == 0)
            w.fail(body, "a template cannot be the body of a template");
        w.u16(w.intern("template"));
        w.u16(w.intern(nameAttr.value()));
        // The deferred body: kind 1, the body's tag, its length, its record.
        const uint16_t bodyTag = w.intern(body.name());
        w.u8(1);
        w.u16(bodyTag);
        // The length is known only after the body is written, so a zero holds its place and is
        // patched below. Positions are kept rather than pointers, since the vector may reallocate
        // meanwhile.
        const size_t lengthAt = w.tokens().size();
        w.u32(0);
        const size_t start = w.tokens().size();
        // The length counts from this tag on. An empty body element takes 4 bytes of tag, 1 of
        // kind and 2 each for the attribute and child counts: 9.
        w.u32(bodyTag);
        writeElementNode(w, body);
        const size_t length = w.tokens().size() - start;
        if (length > 0xFFFFFFFFu)
            w.fail(child, "a template body is too large");
        w.patch32(lengthAt, uint32_t(length));
        return;
    }
    w.u16(w.intern(tag));
    w.u16(w.intern(objectName(child)));
    writeElementNode(w, child);
}

// An element node: kind 0, attributes, children.
void writeElementNode(Writer& w, const pugi::xml_node& element) {
    w.u8(0);
    // The count precedes the pairs, so the attributes are walked twice; both loops must skip
    // "name" alike or the count would not match what follows.
    size_t attributeCount = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), "name") != 0)
            ++attributeCount;
    if (attributeCount > kMaxCount)
        w.fail(element, "more than 65535 attributes");
    w.u16(uint16_t(attributeCount));
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(a.name(), "name") == 0)
            continue;
        w.u16(w.intern(a.name()));
        w.u16(w.intern(a.value()));
    }

    // The text of the element, all runs joined, goes where its first run is.
    std::string text;
    // Runs are joined before trimming, so blanks between them survive: " Hello ", an element, then
    // "world " give "Hello world", written ahead of that element.
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling())
        if (isText(n))
            text += n.value();
    text = trimmed(text);
    size_t childCount = text.empty() ? 0 : 1;
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element)
            ++childCount;
    if (childCount > kMaxCount)
        w.fail(element, "more than 65535 children");
    w.u16(uint16_t(childCount));
    // Starts true when there is no text, so blank runs produce no child and the count above stays
    // right.
    bool textWritten = text.empty();
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (isText(n) && !textWritten) {
            w.u16(w.intern("content"));
            w.u16(w.intern("content"));
            w.u8(0);
            w.u16(1);
            w.u16(w.intern("value"));
            w.u16(w.intern(text));
            w.u16(0);
            textWritten = true;
        } else if (n.type() == pugi::node_element) {
            writeChildEntry(w, n);
        }
    }
}

} // namespace

bool compileDocument(const std::string& xml, std::vector<uint8_t>& out, std::string& error) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        // Clamped to the text, so that the newline count stays inside the buffer whatever offset
        // the parser reports.
        const size_t offset = std::min<size_t>(size_t(std::max<ptrdiff_t>(parsed.offset, 0)), xml.size());
        const size_t line = size_t(std::count(xml.begin(), xml.begin() + offset, '\n')) + 1;
        error = "line " + std::to_string(line) + ": " + parsed.description();
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) {
        error = "the document has no root element";
        return false;
    }
    try {
        Writer w(xml);
        // Takes the 32-bit slot that holds the body's tag in a template record, so both kinds of
        // record have the same shape.
        w.u32(0); // the root has no tag
        if (std::strcmp(root.name(), "template") == 0)
            w.fail(root, "the root element cannot be a template");
        writeElementNode(w, root);
        // `out` is assigned only on success; after a failure it keeps its former contents.
        out = w.finish();
    } catch (const CompileError& e) {
        error = e.message;
        return false;
    }
    return true;
}

} // namespace brm::doccompiler
