/*
 * Formats layout rectangles as text and supplies the default reactions of a view to layout
 * reports. Both handlers return null, so a default never stops the caller with an error. With
 * tracing on, an update passes through a name copy, the rectangle texts and a bounded buffer to
 * the debug log.
 */
#include "UI/Area/CViewAreaUpdateHandler.h"

#include "Core/Text/CDebugLog.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace brm {

namespace {

// The tolerance is absolute, not scaled: 100.0 and 100.0000001 count as different.
bool within(double a, double b) { return std::fabs(a - b) <= DBL_EPSILON; }

} // namespace

CString rectToText(const CAreaRect& rect) {
    CString text("(");
    CString number;
    text.append(number.setDouble(rect.x, 2));
    text.append(CString(" "));
    text.append(number.setDouble(rect.y, 2));
    text.append(CString("; "));
    text.append(number.setDouble(rect.width, 2));
    text.append(CString(" x "));
    text.append(number.setDouble(rect.height, 2));
    text.append(CString(")"));
    return text;
}

CViewAreaUpdateHandler::CViewAreaUpdateHandler() noexcept : m_trace(false) {}

CViewAreaUpdateHandler::~CViewAreaUpdateHandler() = default;

CError CViewAreaUpdateHandler::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (!m_trace)
        return nullptr;
    // Narrowing works on a copy, as the %s below needs byte characters and the stored name must
    // stay as set.
    CString name(m_traceName);
    if (name.isWide())
        name.makeNarrow();
    const CString totalText = rectToText(total);
    const bool sameClip = within(clip.x, total.x) && within(clip.y, total.y) && within(clip.width, total.width) &&
                          within(clip.height, total.height);
    // Equal rectangles of 100 by 50 at the origin give "Total=(0.00 0.00; 100.00 x 50.00)
    // Clip=no".
    const CString clipText = sameClip ? CString("no") : rectToText(clip);
    // The trace buffer's size bounds the line: a long name is cut, never
    // written past the buffer.
    char line[kTraceLineBytes + 1];
    std::snprintf(line, sizeof line, "handleViewAreaUpdate \"%s\" Total=%s Clip=%s", name.chars(), totalText.chars(),
                  clipText.chars());
    debugLog(CString(line));
    return nullptr;
}

CError CViewAreaUpdateHandler::handleViewAreaRelayout() { return nullptr; }

} // namespace brm
