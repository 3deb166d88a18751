#include "UI/Area/CViewRenderClock.h"

namespace brm {
namespace {

double s_uiTime = 0.0;

} // namespace

double uiTime() { return s_uiTime; }

void setUiTime(double seconds) { s_uiTime = seconds; }

} // namespace brm
