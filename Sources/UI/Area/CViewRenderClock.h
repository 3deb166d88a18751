#pragma once
// The editor's render clock: seconds since the first advance in the process,
// shared by every window and every plug-in instance. The render step and
// every host idle of an editor advance it (so it keeps moving while no
// window renders); view state morphs, gradient animations, colour
// resolution and the input timers read it. It starts at 0.0.
//
// Threads: written and read on the editor's UI thread only.

namespace brm {

/// The render clock in seconds.
double uiTime();
/// Sets the render clock (tests).
void setUiTime(double seconds);
/// Sets the render clock to the monotonic time since the process's first
/// advance (the first gives 0.0). Read in 64-bit milliseconds, so it never
/// wraps.
void advanceUiTime();

} // namespace brm
