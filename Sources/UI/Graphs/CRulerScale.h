#pragma once
// The numeric part of a ruler: the mapping of a value range to pixel
// positions along the ruler's axis, and the lines and labelled ticks that the
// ruler view turns into hairlines and label views.
//
// The ruler view (CRuler) fills the settings (range, steps, formats, links)
// and the geometry (`start`, `end`, the visible window) and calls buildTicks
// on every update; an owner that lays out the ruler's extent itself (a level
// meter) writes `start` and `end` instead. Everything buildTicks makes
// (`lines`, `ticks`, `tickValues`, `lower`, `span`) is rebuilt from scratch
// by each call; a stepping pair is in force only during that call.
//
// Positions are doubles in pixels, in the coordinates of `start` and `end`
// (the ruler view measures them from the ruled view's total rectangle).
// valueToPos answers an offset from `lower`; positions stored in `lines` and
// `ticks` are absolute.
//
// Line classes (keys of `lines`): 0 minor step lines of a linear scale,
// every step line and both end lines of a logarithmic one, line-count lines
// added by bisection; 1 major step lines, the first level of line-count
// lines; 2 the end lines and the zero line (and its mirror) of a linear
// scale.
//
// Bounded work whatever the settings: no NaN or infinity becomes a position
// (valueToPos answers the minimum's offset for an empty range and, on a
// logarithmic scale, for bounds or values that are not positive); a step
// that is zero or not finite adds nothing, and a pass that would walk more
// than kMaxStepCandidates candidates adds nothing; line-count mode takes at
// most kMaxLineCount lines and kMaxEvenLevels levels of bisection and only
// walks the visible part of each level. Labels are at most 127 characters.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CUIParam;
class CValueList;

/// One labelled tick: an absolute position and its text.
struct CRulerTick {
    double position = 0.0;
    CString label;

    CRulerTick() = default;
    CRulerTick(double p, const CString& text) : position(p), label(text) {}
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// One item of "ruler-stepping": the minor step, then the major step.
struct CRulerStepPair {
    double minorStep = 0.0;
    double majorStep = 0.0;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

class CRulerScale {
public:
    using LineMap = COrderedMap<int32_t, CArray<double, 4>>;

    /// Equality tolerance of every comparison of the scale (2^-52).
    static constexpr double kEpsilon = 2.220446049250313e-16;
    /// Most candidates one stepped pass walks; more adds nothing.
    static constexpr int32_t kMaxStepCandidates = 65536;
    /// "line-count" is capped here.
    static constexpr int32_t kMaxLineCount = 4096;
    /// Levels of line-count lines: the first and up to 23 bisections.
    static constexpr int32_t kMaxEvenLevels = 24;
    /// Longest label text, in characters.
    static constexpr int32_t kMaxLabelLength = 127;

    CRulerScale() = default;
    CRulerScale(const CRulerScale&) = delete;
    CRulerScale& operator=(const CRulerScale&) = delete;

    /// Offset of `value` from `lower`: the fraction of the range (linear, or
    /// of the logarithms), raised to `scalePower` (negative fractions then
    /// count as 0), mirrored when `inverted`, placed so that the maximum lies
    /// at `start` and the minimum at `end` (half the extent when
    /// `isWaveform`). Always finite for finite `start` and `end`.
    double valueToPos(double value, bool inverted) const;

    /// Rebuilds `lines`, `ticks`, `tickValues`, `lower` and `span` from the
    /// settings. `isVertical`: the ruler lies left or right of its ruled
    /// view (step lines past `start` + `span` are dropped).
    void buildTicks(bool isVertical);
    /// The end ticks and, on a linear scale, the zero tick.
    void addFixedTicks();
    /// One pass of step candidates (stepped on a linear scale, decades on a
    /// logarithmic one).
    void addStepTicks(bool isMajor, bool isVertical);
    /// Keeps one tick per distinct label after the first `fixedCount`: the
    /// one whose value is nearest the number its label shows.
    void collapseDuplicateLabels(int32_t fixedCount);

    /// The label text of a value: with a titles list, the value whose index
    /// is the value's place in min…max (empty outside the list); else the
    /// value printed through `format` (locale-independent; a format that is
    /// not one floating conversion prints as "%g"), divided by 1000 with the
    /// suffix "k" when `logFlag` is not 0 and the value is above 999.9, and
    /// "0" for "-0".
    static CString formatLabel(double value, double logFlag, const CString& format, CValueList* titles, double min,
                               double max);

    /// The label of a value with this scale's settings (titles read without
    /// a report).
    CString labelOf(double value);

    // --- Settings and results, in their documented order ---------------------------

    double start = 0.0;
    double end = 0.0;
    LineMap lines;
    bool isLabelsLinear = false;
    bool isLog = false;
    bool isWaveform = false;
    CString labelFormat;
    double labelSize = 0.0;
    CPtrArray<CRulerTick> ticks;
    int32_t lineCount = 0;
    CUIParam* lineCountUiParam = nullptr;
    CPtrArray<CRulerStepPair> stepping;
    double minStepPixels = 0.0;
    double scalePower = 1.0;
    double stepMinor = 0.0;
    double stepMajor = 0.0;
    CTargetListened<CValueList*> titles;
    double min = 0.0;
    double max = 1.0;
    double visibleFrom = 0.0;
    double visibleTo = 0.0;
    double lower = 0.0;
    CArray<double, 4> tickValues;
    double span = 0.0;

private:
    void addTick(double position, const CString& label);
    /// Line-count labels: the UI parameter's text of the normalised value.
    CString evenLabel(double t);
    void addEvenLevel(double t0, double dt, bool isFirstLevel, int32_t level);
    struct StepPass;
    void processStepCandidate(StepPass& pass, double v);
};

} // namespace brm
