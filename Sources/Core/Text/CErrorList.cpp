/*
 * Builds error lists and turns them into text or log lines. makeError runs a message through
 * formatMessage, adds the result and then a position to the list it was given, and hands the same
 * list back, so one object grows as a failure passes up. At the end logError only reads the list,
 * while errorListToText consumes it.
 */
#include "Core/Text/CErrorList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brm {

// Must not return null: this operator may throw by its signature, so a new expression constructs
// the list without checking the pointer.
void* CErrorList::operator new(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        // Same policy as the pool: no failure result, no exception.
        std::fputs("CErrorList: out of memory\n", stderr);
        std::abort();
    }
    return block;
}

void CErrorList::operator delete(void* block) noexcept { std::free(block); }

namespace {

// Appends one character unit, widening the string for a unit above 255.
void appendUnit(CString& s, uint32_t unit) {
    if (unit > 0xFF && !s.isWide())
        s.makeWide();
    int32_t n = s.length();
    s.setLength(n + 1, true);
    if (s.isWide())
        s.wideData()[n] = char16_t(unit);
    else
        s.narrowData()[n] = static_cast<unsigned char>(unit);
}

} // namespace

CString& formatMessage(const CString& text, CString& out, const CString* const* args, int32_t argCount) {
    // Built apart from `out`, which may be the text or an argument still being read.
    CString result;
    const int32_t length = text.length();
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = text.at(i);
        if (c != '%') {
            appendUnit(result, c);
            continue;
        }
        if (i + 1 >= length)
            break; // a "%" that ends the text gives nothing
        // Takes exactly one character after the "%", so "%10" is argument 1 followed by "0".
        // Inserted arguments are not scanned again: a "%1" inside one stays as it is.
        uint32_t d = text.at(++i);
        if (d == '%') {
            appendUnit(result, '%');
        } else if (d >= '1' && d <= '9') {
            int32_t n = int32_t(d - '0');
            if (n <= argCount && args[n - 1] != nullptr)
                result.append(*args[n - 1]);
        }
        // any other character after "%" is dropped together with it
    }
    out = static_cast<CString&&>(result);
    return out;
}

CString& formatMessage(const CString& text, CString& out, const CArray<const CString*, 4>& args) {
    return formatMessage(text, out, args.data(), args.count());
}

CError makeError(CError error, const CString& path, int32_t line, const CString& context, const CString& message,
                 const CString& arg1, const CString& arg2, const CString& arg3, const CString& arg4,
                 const CString& arg5) {
    if (error == nullptr)
        error = CError(new CErrorList());
    CErrorList* list = error.get();

    if (!message.isEmpty()) {
        const CString* args[5] = {&arg1, &arg2, &arg3, &arg4, &arg5};
        // A message "@identifier text" contributes only its text.
        int32_t space = message.at(0) == '@' ? message.findChar(' ', 0) : -1;
        CString formatted;
        // With "@disk Cannot open %1" the space is at 5 and the text from 6 on is formatted; an
        // "@" message without a space is formatted whole.
        if (space >= 0)
            formatMessage(message.mid(space + 1), formatted, args, 5);
        else
            formatMessage(message, formatted, args, 5);
        list->add(formatted);
    }

    CString position(path);
    char number[16];
    // The longest result, "( -2147483648", takes 14 bytes with its terminator and fits.
    std::snprintf(number, sizeof number, "( %d", int(line));
    position.append(CString(number));
    if (!context.isEmpty()) {
        position.append(CString(" ) // "));
        position.append(context);
    } else {
        position.append(CString(" )"));
    }
    list->add(position);
    return error;
}

void logError(const CErrorList* list) {
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < list->count(); ++i) {
        const CString* line = list->at(i);
        CString narrow = line != nullptr ? *line : CString();
        if (narrow.isWide())
            narrow.makeNarrow();
        // Print through a bounded buffer; a longer line goes out in pieces
        // rather than past the buffer's end.
        const char* text = narrow.chars();
        size_t remaining = std::strlen(text);
        char buffer[kLogLineBytes + 1];
        // Runs at least once, so an empty or null entry still logs an empty line; 2500 bytes go
        // out as 1023, 1023 and 454.
        do {
            int piece = int(remaining < size_t(kLogLineBytes) ? remaining : size_t(kLogLineBytes));
            std::snprintf(buffer, sizeof buffer, "%.*s", piece, text);
            debugLog(CString(buffer));
            text += piece;
            remaining -= size_t(piece);
        } while (remaining > 0);
    }
}

// `error` is held by value, so its list is deleted on return; a list without lines still gives
// true, with `out` empty.
bool errorListToText(CError error, CString& out, bool all) {
    out = CString();
    const CErrorList* list = error.get();
    if (list == nullptr)
        return false;
    const CString crlf("\r\n");
    const int32_t lines = all ? list->count() : (list->count() > 0 ? 1 : 0);
    for (int32_t i = 0; i < lines; ++i) {
        if (const CString* line = list->at(i))
            out.append(*line);
        out.append(crlf);
    }
    return true;
}

} // namespace brm
