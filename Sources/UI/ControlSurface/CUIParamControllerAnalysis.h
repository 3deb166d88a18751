#pragma once
// The two spectrum functions the control surface calls for its spectrum
// read-out and at the end of a drag, over the CSpectrumContainer interface:
// whether a spectrum has data to show, and the update notice for the
// spectra of the pairs in use.
//
// The spectrum record the surface reads holds its points and its level
// scale only; it has no channel-enable flags and no listener of its own.
// A spectrum is therefore active when it holds at least one point, and the
// update notice goes to the function the caller gives (the view that owns
// the container knows its spectrum views).
//
// Threads: the editor's UI thread only.
#include "UI/ControlSurface/CControlSurfaceAnalysis.h"
#include "Core/Text/CErrorList.h"

namespace brm {

/// True when `spectrum` is not null and holds at least one point.
bool isSpectrumActive(const CSpectrum* spectrum);

/// The update notice of one spectrum (`context` is the caller's).
using SpectrumUpdateFn = void (*)(void* context, CSpectrum& spectrum);

/// For each pair of `container` whose flag is set, in pair order, runs
/// `update` on each non-null spectrum of the pair (first, then second).
/// Nothing happens without a container or a function. Returns null.
CError notifySpectra(const CSpectrumContainer* container, SpectrumUpdateFn update, void* context);

} // namespace brm
