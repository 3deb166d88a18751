#pragma once
// The editor's render clock: seconds since the first render step of the
// process, shared by every window and every plug-in instance. The render
// step writes it once per step; view state morphs, gradient animations,
// colour resolution and the input timers read it. It starts at 0.0.
//
// Threads: written and read on the editor's UI thread only.

namespace brm {

/// The render clock in seconds.
double uiTime();
/// Sets the render clock (the render step, and tests).
void setUiTime(double seconds);

} // namespace brm
