#pragma once
// Printf-style texts of one double, the same in every locale.
//
// Scales, meters and rulers print numbers through formats that come from the
// interface document ("format", "label-format", "out-format"). Such a format
// is not trusted: a conversion of the wrong kind ("%s", "%n", "%d"), a second
// conversion or a '*' width would read arguments that are not there. A format
// is used only when isDoubleFormat accepts it; any other prints the value as
// "%g" does.
//
// The decimal point is always '.', whatever locale the host process has set
// (the conversion runs under the "C" numeric locale of the calling thread
// only, so other threads are not affected).
//
// Threads: both functions may run on any thread at once. formatDouble builds
// a CString and may allocate from CMemoryPool for texts over 35 characters.
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

/// Whether `format` is a safe format of one double: literal text and "%%"
/// around exactly one conversion made of '%', any of the flags "-+ #0", a
/// width of at most two digits, optionally '.' and a precision of at most two
/// digits, optionally 'l', then one of 'f', 'F', 'e', 'E', 'g', 'G'. The
/// format's units are taken as 8-bit characters; a unit above 255 or a zero
/// unit inside the text makes it unsafe.
bool isDoubleFormat(const CString& format);
bool isDoubleFormat(const char* format);

/// The text of `value` printed through `format` when isDoubleFormat accepts
/// it, else through "%g"; the decimal point is '.'. The text is cut to
/// `maxLength` characters (clamped to 0 … kMaxFormattedLength).
CString formatDouble(const CString& format, double value, int32_t maxLength = 127);
CString formatDouble(const char* format, double value, int32_t maxLength = 127);

/// The longest text formatDouble returns.
inline constexpr int32_t kMaxFormattedLength = 1023;

} // namespace brm
