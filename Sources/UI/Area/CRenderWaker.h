#pragma once
// What a window gives the layout graph and the sector map of its view tree
// so that it hears of work for its next render step: the graph calls it when
// one of its area lists (arrange, pending update, relayout, redraw) gets an
// entry while all four are empty, the sector map when a sector is queued
// while none is. A window with nothing to draw lets its render timer rest,
// and wakes it here.
//
// Threads: the editor's UI thread only.

namespace brm {

class CRenderWaker {
public:
    /// Work has arrived for the next render step.
    virtual void wakeRender() = 0;

protected:
    ~CRenderWaker() = default;
};

} // namespace brm
