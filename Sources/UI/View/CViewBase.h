#pragma once
// CViewBase: the layer between the input layer and CView; it adds nothing
// of its own.
#include "UI/View/CViewBaseCtlEvents.h"

namespace brm {

class CViewBase : public CViewBaseCtlEvents {
public:
    CViewBase() = default;
    ~CViewBase() override = default;
};

} // namespace brm
