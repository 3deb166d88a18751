#pragma once
// CDynamicPalette: the class a root view without a "palette" attribute asks
// for at "ui.palette". The editor has no dynamic palettes: no class derives
// from this one and no object is one, so that lookup always fails with its
// find or cast error and the root view's init reports it. Colours by name
// always come from the palette the root view binds (CView::updatePalette).
#include "Core/Objects/CObject.h"

namespace brm {

class CDynamicPalette : public CObject {};

} // namespace brm
