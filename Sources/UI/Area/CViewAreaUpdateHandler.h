#pragma once
// The interface through which a layout area reaches the view that owns it.
//
// Every view derives from it (as its second base) and every CViewArea holds
// a pointer to its view's handler. The rectangle update of the layout pass
// calls handleViewAreaUpdate with the area's new total and clip rectangles;
// the pass calls handleViewAreaRelayout for the areas queued with
// CViewArea::queueRelayout, so that a view can measure its content again
// and set its size attributes.
//
// The defaults: handleViewAreaUpdate writes one trace line per report to
// the debug log while the trace flag is set, and returns null;
// handleViewAreaRelayout returns null.
//
// Threads: UI thread only.
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

namespace brm {

/// A layout rectangle in window pixels: left, top, width, height.
struct CAreaRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

/// "(x y; width x height)", each number with two decimals.
CString rectToText(const CAreaRect& rect);

class CViewAreaUpdateHandler : public CCheckedObject {
public:
    /// Trace flag clear, trace name empty.
    CViewAreaUpdateHandler() noexcept;
    virtual ~CViewAreaUpdateHandler();

    /// Told the area's new total and clip rectangles. The default writes
    /// "handleViewAreaUpdate \"name\" Total=(...) Clip=..." to the debug log
    /// while tracing (the clip as "no" when it equals the total within the
    /// double epsilon) and returns null.
    virtual CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip);
    /// Run for an area taken from the relayout list; the default returns
    /// null.
    virtual CError handleViewAreaRelayout();

    bool isTraceEnabled() const noexcept { return m_trace; }
    void setTraceEnabled(bool on) noexcept { m_trace = on; }
    const CString& traceName() const noexcept { return m_traceName; }
    void setTraceName(const CString& name) { m_traceName = name; }

    /// Longest trace line written, in bytes (longer lines are cut).
    static constexpr int32_t kTraceLineBytes = 1023;

private:
    bool m_trace;
    CString m_traceName;
};

} // namespace brm
