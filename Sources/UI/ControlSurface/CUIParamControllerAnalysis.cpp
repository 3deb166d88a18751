/*
 * Tells whether a spectrum has points to draw and hands the spectra of flagged pairs to a caller's
 * function, keeping no state of its own.
 */
#include "UI/ControlSurface/CUIParamControllerAnalysis.h"

namespace brm {

bool isSpectrumActive(const CSpectrum* spectrum) {
    return spectrum != nullptr && spectrum->pointCount >= 1 && spectrum->points != nullptr;
}

CError notifySpectra(const CSpectrumContainer* container, SpectrumUpdateFn update, void* context) {
    if (container == nullptr || update == nullptr)
        return nullptr;
    for (int pair = 0; pair < 2; ++pair) {
        if (!container->pairFlags[pair])
            continue;
        for (CSpectrum* spectrum : container->spectra[pair]) {
            // A null slot is skipped, so the callback can take a reference.
            if (spectrum != nullptr)
                update(context, *spectrum);
        }
    }
    return nullptr;
}

} // namespace brm
