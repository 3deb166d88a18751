// ResourcePacker: turns a manifest of (file, resource name) pairs into a C++
// source holding the embedded resource directory.
//
//   ResourcePacker <manifest> <output.cpp> <directory symbol>
//
// The manifest has one resource per line: the file's path, a tab, then the
// resource's exact name. Each resource is emitted as a 16-byte aligned array
// holding its byte count (u32, little-endian) followed by its bytes; the
// directory lists the resources in manifest order and ends with an entry
// whose data pointer is null.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string path;
    std::string name;
};

// Resources larger than this are refused: counts in the system are 32-bit
// and below 2^31.
constexpr uint64_t kMaxResourceSize = 0x7FFFFFFFu - 4;

bool fail(const std::string& message) {
    std::fprintf(stderr, "ResourcePacker: %s\n", message.c_str());
    return false;
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool readManifest(const std::string& manifest, std::vector<Entry>& entries) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in)
        return fail("cannot open manifest '" + manifest + "'");
    std::set<std::string> names;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
            return fail(manifest + ":" + std::to_string(lineNumber) + ": expected '<file>\\t<resource name>'");
        Entry e{line.substr(0, tab), line.substr(tab + 1)};
        if (!names.insert(e.name).second)
            return fail(manifest + ":" + std::to_string(lineNumber) + ": resource name '" + e.name + "' given twice");
        entries.push_back(std::move(e));
    }
    return true;
}

// Bytes as a string literal: printable characters as they are, everything
// else as three-digit octal escapes (an octal escape ends after three
// digits, so a following digit is never swallowed as a hex escape would be).
void appendLiteralBytes(std::ostringstream& out, const unsigned char* bytes, size_t count) {
    constexpr size_t kPerLine = 40;
    for (size_t i = 0; i < count; i += kPerLine) {
        out << "    \"";
        for (size_t j = i; j < count && j < i + kPerLine; ++j) {
            const unsigned char b = bytes[j];
            if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
                out << static_cast<char>(b);
            } else {
                char esc[5];
                std::snprintf(esc, sizeof esc, "\\%03o", b);
                out << esc;
            }
        }
        out << "\"\n";
    }
}

bool emitEntry(std::ostringstream& out, size_t index, const Entry& e) {
    std::ifstream in(e.path, std::ios::binary);
    if (!in)
        return fail("cannot open resource file '" + e.path + "'");
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail("cannot read resource file '" + e.path + "'");
    if (data.size() > kMaxResourceSize)
        return fail("resource file '" + e.path + "' is too large");
    const uint32_t size = static_cast<uint32_t>(data.size());
    const unsigned char head[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                   static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    out << "// " << e.path << " (" << size << " bytes)\n";
    out << "alignas(16) const unsigned char kResource" << index << "[] =\n";
    appendLiteralBytes(out, head, 4);
    if (!data.empty())
        appendLiteralBytes(out, data.data(), data.size());
    out << "    ;\n\n";
    return true;
}

void appendNameLiteral(std::ostringstream& out, const std::string& name) {
    out << '"';
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out << esc;
        }
    }
    out << '"';
}

bool writeOutput(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        return fail("cannot write '" + path + "'");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ResourcePacker <manifest> <output.cpp> <directory symbol>\n");
        return 2;
    }
    const std::string manifest = argv[1], output = argv[2], symbol = argv[3];
    if (!isIdentifier(symbol))
        return fail("'" + symbol + "' is not a C++ identifier"), 1;

    std::vector<Entry> entries;
    if (!readManifest(manifest, entries))
        return 1;

    std::ostringstream out;
    out << "// Generated by ResourcePacker from " << manifest << ". Do not edit.\n"
        << "#include \"Core/Streams/CEmbeddedResource.h\"\n\n"
        << "namespace {\n\n";
    for (size_t i = 0; i < entries.size(); ++i)
        if (!emitEntry(out, i, entries[i]))
            return 1;
    out << "} // namespace\n\n"
        << "namespace brm::resources {\n\n"
        << "extern const CEmbeddedResource " << symbol << "[];\n"
        << "const CEmbeddedResource " << symbol << "[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        out << "    {kResource" << i << ", ";
        appendNameLiteral(out, entries[i].name);
        out << "},\n";
    }
    out << "    {nullptr, nullptr},\n"
        << "};\n\n"
        << "} // namespace brm::resources\n";

    return writeOutput(output, out.str()) ? 0 : 1;
}
