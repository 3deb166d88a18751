// The file dialog program's output (platform::parseDialogOutput): what zenity
// or kdialog prints is outside input.
//
// Input: one byte of flags (bit 0: several files may be chosen; bit 1: the
// separator is a line feed, else U+001F; bit 2: the output is repeated to
// cross the size limit, which must refuse it), then the output. Property:
// the parse agrees with a reference written from the rules (size limit, no
// zero byte, UTF-8 by the well-formed byte sequences of the Unicode
// standard, one final line feed dropped, absolute paths), and an accepted
// answer is in the service's form: one path as printed, or a folder followed
// by names that are the chosen paths in that folder, in order.
#include "FuzzSupport.h"

#include "Platform/FileDialog.h"

#include <string>
#include <string_view>
#include <vector>

using namespace brm;
using namespace brm::fuzz;

namespace {

// Well-formed UTF-8 by the standard's table of byte sequences.
bool referenceUtf8(std::string_view s) {
    size_t i = 0;
    const auto in = [&](size_t k, int lo, int hi) {
        return i + k < s.size() && uint8_t(s[i + k]) >= lo && uint8_t(s[i + k]) <= hi;
    };
    while (i < s.size()) {
        const uint8_t b = uint8_t(s[i]);
        size_t n = 0;
        if (b <= 0x7F)
            n = 1;
        else if (b >= 0xC2 && b <= 0xDF && in(1, 0x80, 0xBF))
            n = 2;
        else if (b == 0xE0 && in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF))
            n = 3;
        else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF))
            n = 3;
        else if (b == 0xED && in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF))
            n = 3;
        else if (b == 0xF0 && in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF))
            n = 4;
        else if (b >= 0xF1 && b <= 0xF3 && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF))
            n = 4;
        else if (b == 0xF4 && in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF))
            n = 4;
        else
            return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t flags = input.byte();
    const bool multi = flags & 1;
    const char separator = (flags & 2) ? '\n' : '\x1f';
    std::string output(reinterpret_cast<const char*>(input.rest()), input.restSize());
    std::vector<std::string> answer;
    std::string note;
    if ((flags & 4) && !output.empty()) {
        // Past the limit the answer is a refusal whatever the bytes are, so
        // only that is checked: the rules on the bytes themselves are
        // checked on the unrepeated output (bit 2 clear), at a thousandth of
        // the cost. The long output is built in a buffer kept between runs.
        static std::string longOutput;
        longOutput.reserve(2 * platform::kMaxDialogOutput + 2);
        longOutput.assign(output);
        while (longOutput.size() <= platform::kMaxDialogOutput)
            longOutput.append(longOutput); // doubles, so a few copies at most
        FUZZ_CHECK(!platform::parseDialogOutput(longOutput, multi, separator, answer, note),
                   "an output over the limit was accepted");
        FUZZ_CHECK(answer.empty() && !note.empty());
        return 0;
    }

    const bool ok = platform::parseDialogOutput(output, multi, separator, answer, note);
    FUZZ_CHECK(platform::isValidUtf8(output) == referenceUtf8(output));

    std::string_view body(output);
    const bool refused =
        output.size() > platform::kMaxDialogOutput || output.find('\0') != std::string::npos || !referenceUtf8(output);
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    std::vector<std::string_view> paths;
    if (multi) {
        size_t start = 0;
        while (start <= body.size()) {
            size_t end = body.find(separator, start);
            if (end == std::string_view::npos)
                end = body.size();
            if (end > start)
                paths.push_back(body.substr(start, end - start));
            start = end + 1;
        }
    } else if (!body.empty()) {
        paths.push_back(body);
    }
    bool relative = false;
    for (std::string_view p : paths)
        relative = relative || p[0] != '/';
    FUZZ_CHECK(ok == !(refused || relative));
    FUZZ_CHECK(ok || (answer.empty() && !note.empty()));
    if (!ok)
        return 0;

    if (paths.size() == 1) {
        FUZZ_CHECK(answer.size() == 1 && answer[0] == paths[0]);
        return 0;
    }
    if (paths.empty()) {
        FUZZ_CHECK(answer.empty());
        return 0;
    }
    // Several: the folder of the first, then the names of those in it.
    const std::string_view first = paths[0];
    const std::string folder(first.substr(0, first.rfind('/')));
    std::vector<std::string> names;
    for (std::string_view p : paths) {
        const size_t slash = p.rfind('/');
        if (p.substr(0, slash) == folder && slash + 1 < p.size())
            names.emplace_back(p.substr(slash + 1));
    }
    if (names.empty()) {
        FUZZ_CHECK(answer.empty());
        return 0;
    }
    FUZZ_CHECK(answer.size() == names.size() + 1);
    FUZZ_CHECK(answer[0] == (folder.empty() ? std::string("/") : folder));
    for (size_t k = 0; k < names.size(); ++k) {
        FUZZ_CHECK(answer[k + 1] == names[k]);
        FUZZ_CHECK(answer[k + 1].find('/') == std::string::npos);
    }
    FUZZ_CHECK(note.empty() == (names.size() == paths.size()));
    return 0;
}
