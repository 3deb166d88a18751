#include "UI/Area/CViewRenderClock.h"

#include "Platform/Clock.h"

namespace brm {
namespace {

double s_uiTime = 0.0;
// The clock's base: the monotonic time of the first advance.
bool s_isClockBaseSet = false;
double s_clockBase = 0.0;

} // namespace

double uiTime() { return s_uiTime; }

void setUiTime(double seconds) { s_uiTime = seconds; }

void advanceUiTime() {
    const double now = double(platform::monotonicMs()) / 1000.0;
    if (!s_isClockBaseSet) {
        s_clockBase = now;
        s_isClockBaseSet = true;
    }
    s_uiTime = now - s_clockBase;
}

} // namespace brm
