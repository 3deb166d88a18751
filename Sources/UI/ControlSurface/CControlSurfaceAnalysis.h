#pragma once
// CSpectrumContainer: the interface of a view that holds spectra, as the
// control surface reads it for its spectrum read-out and at the end of a
// drag. Two pairs of spectra (each pointer may be null) and one flag per
// pair. No class of the program implements it yet, so the surface's link
// "spectrum-container" resolves to nothing; the interface is here so that
// the link is typed and the surface's code is complete.
//
// A spectrum holds one point per pixel column (x, y; y in pixels), the top
// and bottom pixel rows of its level scale and the levels in dB at the
// bottom and at the top of the scale.
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"

#include <cstdint>

namespace brm {

/// One point of a spectrum: x and y in pixels.
struct CSpectrumPoint {
    double x = 0.0;
    double y = 0.0;
};

/// A spectrum as the control surface reads it.
struct CSpectrum {
    int32_t pointCount = 0;
    /// `pointCount` points, one per pixel column.
    const CSpectrumPoint* points = nullptr;
    /// Pixel rows of the level scale's top and bottom.
    double topRow = 0.0;
    double bottomRow = 0.0;
    /// Levels in dB at the bottom and at the top of the scale.
    double levelBottom = 0.0;
    double levelTop = 0.0;
};

class CSpectrumContainer {
public:
    virtual ~CSpectrumContainer() = default;

    /// spectra[pair][k]: the two pairs of spectra; null where none.
    CSpectrum* spectra[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    /// Whether each pair is in use.
    bool pairFlags[2] = {false, false};
};

} // namespace brm
