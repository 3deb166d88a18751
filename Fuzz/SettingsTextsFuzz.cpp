// The editor's small readers of setting items from the user's stores: the
// "ui-scale" item (uiScaleFromItem), a stored window position (one stream
// string of two coordinates, storedCoordinate), the last-check date shown in
// its title (CLastCheckDate::substituteDate) and the remembered folder of a
// file dialog (CFileDialog::folderOfItem). Each item is a stream string
// whose reader is covered by the stream target; these check what is made of
// the text.
//
// Input: one byte choosing the reader (byte % 4), then the item's bytes (for
// the date: the title template as 8-bit units up to the first 0xFF byte,
// then the item). Properties, each against a reference written from the
// rules:
//  - ui-scale: an empty item is 1.0; the text read is optional '-', digits,
//    optionally '.' or ',' and digits (empty: 0), its value (by strtold)
//    within 0.5..4 is the scale within 1e-12, and anything else is 1.0;
//  - window position: a text of two blank-separated pieces gives each
//    coordinate as '-'? and one to five digits within ±32767, else 0;
//  - date: every "%date%" of the template replaced by the date, the search
//    going on behind each inserted date;
//  - folder: accepted exactly when the text read is not empty and names a
//    folder; then it is that text.
#include "FuzzSupport.h"

#include "Core/Application/Application.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CStringPtrArray.h"
#include "Support/CStringUnits.h"
#include "UI/Window/CFileDialog.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Controls/CLastCheckDate.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace brm;
using namespace brm::fuzz;

namespace {

// The stream string the item's bytes read as (false: unreadable).
bool readItemText(const uint8_t* data, size_t size, CString& text) {
    CMemoryReader reader(data, int32_t(size));
    CError error = reader.readString(text);
    const bool ok = error == nullptr;
    error.drop();
    return ok;
}

std::u16string unitsOf(const CString& s) {
    std::u16string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char16_t(s.at(i));
    return out;
}

void checkUIScale(const uint8_t* data, size_t size) {
    CBuffer item;
    item.assign(data, uint32_t(size));
    const double scale = uiScaleFromItem(item);
    FUZZ_CHECK(scale >= kMinUIScale && scale <= kMaxUIScale, "scale %g out of its range", scale);
    if (size == 0) {
        FUZZ_CHECK(scale == 1.0);
        return;
    }
    CString read;
    readItemText(data, size, read); // a damaged item counts with what was read
    const std::u16string text = unitsOf(read);
    std::string ascii;
    size_t i = 0;
    if (i < text.size() && text[i] == u'-')
        ascii += text[i++];
    const auto digits = [&] {
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ascii += char(text[i++]);
    };
    digits();
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ascii += '.';
        ++i;
        digits();
    }
    double expected = 1.0;
    if (i == text.size()) {
        const bool number = ascii.find_first_of("0123456789") != std::string::npos;
        const long double value = number ? std::strtold(ascii.c_str(), nullptr) : 0.0L;
        if (value >= kMinUIScale && value <= kMaxUIScale)
            expected = double(value);
    }
    FUZZ_CHECK(std::fabs(scale - expected) <= 1e-12 * expected, "scale %.17g, expected %.17g", scale, expected);
}

int32_t referenceCoordinate(const std::u16string& piece) {
    size_t i = piece.size() > 0 && piece[0] == u'-' ? 1 : 0;
    const size_t digits = piece.size() - i;
    if (digits < 1 || digits > 5)
        return 0;
    int32_t value = 0;
    for (; i < piece.size(); ++i) {
        if (piece[i] < u'0' || piece[i] > u'9')
            return 0;
        value = value * 10 + (piece[i] - u'0');
    }
    if (value > 32767)
        return 0;
    return piece[0] == u'-' ? -value : value;
}

void checkWindowPosition(const uint8_t* data, size_t size) {
    CString text;
    readItemText(data, size, text);
    CStringPtrArray pieces;
    text.split(pieces, ' ', true);
    for (int32_t k = 0; k < pieces.count(); ++k) {
        const int32_t value = storedCoordinate(*pieces[k]);
        const int32_t expected = referenceCoordinate(unitsOf(*pieces[k]));
        FUZZ_CHECK(value == expected, "coordinate %d, expected %d", value, expected);
    }
}

void checkDate(const uint8_t* data, size_t size) {
    size_t split = 0;
    while (split < size && data[split] != 0xFF)
        ++split;
    std::u16string templateUnits;
    for (size_t i = 0; i < split; ++i)
        templateUnits += char16_t(data[i]);
    CString date;
    if (split < size)
        readItemText(data + split + 1, size - split - 1, date);
    const CString result = CLastCheckDate::substituteDate(test::stringOf(templateUnits, false), date);

    const std::u16string mark = u"%date%";
    const std::u16string dateUnits = unitsOf(date);
    std::u16string expected = templateUnits;
    for (size_t at = expected.find(mark); at != std::u16string::npos; at = expected.find(mark, at + dateUnits.size()))
        expected.replace(at, mark.size(), dateUnits);
    FUZZ_CHECK(unitsOf(result) == expected, "the date is not substituted as the rule says");
}

void checkFolder(const uint8_t* data, size_t size) {
    CBuffer item;
    item.assign(data, uint32_t(size));
    CString folder;
    const bool ok = CFileDialog::folderOfItem(item, CString("folder-item"), folder);
    CString read;
    const bool readable = size > 0 && readItemText(data, size, read);
    struct stat info {};
    const std::string path = read.toUtf8();
    const bool isFolder = readable && !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    FUZZ_CHECK(ok == isFolder, "folder verdict %d, expected %d", int(ok), int(isFolder));
    FUZZ_CHECK(ok ? folder == read : folder.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t selector = input.byte();
    const uint8_t* rest = input.rest();
    const size_t restSize = input.restSize();
    switch (selector % 4) {
    case 0:
        checkUIScale(rest, restSize);
        break;
    case 1:
        checkWindowPosition(rest, restSize);
        break;
    case 2:
        checkDate(rest, restSize);
        break;
    default:
        checkFolder(rest, restSize);
        break;
    }
    return 0;
}
