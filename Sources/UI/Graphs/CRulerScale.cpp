/*
 * Turns a value range and a pixel extent into the lines, tick positions and label texts of a
 * ruler. buildTicks drives the work: it drops the old results, sets `lower` and `span`, which the
 * helpers rely on, and then takes one layout: a lone tick, line-count levels, evenly spread
 * titles, or end and zero ticks followed by step passes. Step candidates go through valueToPos and
 * are turned away when too close to what is already placed, so the order matters: fixed ticks,
 * major pass, minor pass, collapse of equal labels, and waveform mirroring last.
 */
#include "UI/Graphs/CRulerScale.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Lists/NumberFormat.h"
#include "UI/View/CAxisMapping.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr double kEps = CRulerScale::kEpsilon;

// The tolerance is absolute, not relative: from a magnitude of 2 upwards only identical doubles
// pass. Values reached by repeated stepping may therefore miss a match, and the pixel distances in
// processStepCandidate catch them.
bool near(double a, double b) { return std::fabs(a - b) <= kEps; }

/// The plain decimal numbers of collapsed labels: an optional leading '-',
/// digits, optionally one '.' or ',' and more digits. Anything else, or more
/// than 18 digits, gives `fallback`.
double plainNumber(const CString& text, double fallback) {
    int32_t digits = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t c = text.at(i);
        if (c >= '0' && c <= '9')
            ++digits;
    }
    double value = 0.0;
    if (digits > 18 || !parseDecimal(text, value) || !std::isfinite(value))
        return fallback;
    return value;
}

} // namespace

// --- Mapping --------------------------------------------------------------------------

double CRulerScale::valueToPos(double value, bool inverted) const {
    const CAxisMapping axis{isLog, min, max, scalePower};
    // An empty range, and on a logarithmic scale bounds or values that are
    // not positive, answer the minimum's offset.
    const bool mapped = !near(max, min) && (!isLog || (min > 0.0 && max > 0.0 && value > 0.0 && !near(min, 0.0)));
    double t = mapped ? axis.fraction(value) : 0.0;
    if (!std::isfinite(t))
        t = 0.0;
    t = axis.shaped(t);
    if (!std::isfinite(t))
        t = 0.0;
    const double u = inverted ? 1.0 - t : t;
    const double length = (isWaveform ? 0.5 : 1.0) * (end - start);
    // Both branches measure from the smaller of `start` and `end`, which is `lower`. On a linear
    // scale of 0 to 10 with power 1, the value 7.5 gives 25 for `start` 0 and `end` 100, and 75
    // for `start` 100 and `end` 0.
    return end > start ? (1.0 - u) * length : -(u * length);
}

// --- Labels ---------------------------------------------------------------------------

CString CRulerScale::formatLabel(double value, double logFlag, const CString& format, CValueList* titles, double min,
                                 double max) {
    if (titles) {
        double fraction = 0.0;
        if (!near(max, min))
            fraction = std::clamp((value - min) / (max - min), 0.0, 1.0);
        if (!std::isfinite(fraction))
            fraction = 0.0;
        const CStringPtrArray& list = titles->values();
        // Rounds to the nearest title: with 4 titles over 0 to 1, the value 0.5 gives floor(3 ×
        // 0.5 + 0.5) = 2, the third title. An empty list yields 0 or -1, and the range test below
        // rejects both.
        const double index = std::floor(double(list.count() - 1) * fraction + 0.5);
        if (index < 0.0 || index >= double(list.count()) || !list[int32_t(index)])
            return CString();
        return *list[int32_t(index)];
    }
    const char* suffix = "";
    // The test is on the signed value, so negative values are not shortened: 1000 prints as 1 with
    // "k", -1000 in full.
    if (logFlag != 0.0 && value > 999.9) {
        value /= 1000.0;
        suffix = "k";
    }
    CString text = formatDouble(format, value, kMaxLabelLength);
    if (equalsAscii(text, "-0"))
        text = "0";
    if (*suffix) {
        text.append(CString(suffix));
        if (text.length() > kMaxLabelLength)
            text = text.mid(0, kMaxLabelLength);
    }
    return text;
}

CString CRulerScale::labelOf(double value) {
    return formatLabel(value, isLog ? 1.0 : 0.0, labelFormat, titles.getOrNull(), min, max);
}

void CRulerScale::addTick(double position, const CString& label) { ticks.add(new CRulerTick(position, label)); }

// --- Building ---------------------------------------------------------------------------

void CRulerScale::buildTicks(bool isVertical) {
    lines.clear();
    ticks.deleteAll();
    tickValues.setCount(0);
    lower = start + std::min(0.0, end - start);
    span = end - start;
    if (isWaveform)
        span *= 0.5;

    // A range of 0 to 0 leaves the ruler empty, as the old lines and ticks are already gone here.
    if (near(min, 0.0) && near(max, 0.0))
        return;

    if (std::fabs(span) <= kEps) {
        CValueList* list = titles.get();
        addTick(start, formatLabel(max, isLog ? 1.0 : 0.0, labelFormat, list, min, max));
        return;
    }

    if (lineCount >= 2) {
        const int32_t count = std::min(lineCount, kMaxLineCount);
        // The first level spreads `count` lines over the whole range, from the minimum at 0 to the
        // maximum at 1; a count of 5 gives steps of 0.25. This mode fills no `tickValues`.
        addEvenLevel(0.0, 1.0 / double(count - 1), true, 1);
        return;
    }

    if (isLabelsLinear) {
        CValueList* list = titles.getOrNull();
        if (!list)
            return;
        const int32_t n = list->values().count();
        if (n <= 0)
            return;
        for (int32_t i = 0; i < n; ++i) {
            // The value made from `f` leads formatLabel back to title `i` as long as the range is
            // not empty. A single title is centred instead, which also avoids dividing by zero.
            const double f = n > 1 ? double(i) / double(n - 1) : 0.0;
            const double position = n > 1 ? start + span * f : start + span * 0.5;
            const double value = min + f * (max - min);
            addTick(position, formatLabel(value, isLog ? 1.0 : 0.0, labelFormat, list, min, max));
        }
        return;
    }

    addFixedTicks();
    const int32_t fixedCount = tickValues.count();

    if (stepping.count() > 0) {
        const double savedMinor = stepMinor;
        const double savedMajor = stepMajor;
        for (int32_t i = 0; i < stepping.count(); ++i) {
            stepMinor = stepping[i]->minorStep;
            stepMajor = stepping[i]->majorStep;
            // Takes the first pair whose minor step is wide enough, so pairs are expected from
            // fine to coarse; if none qualifies, the last stays in force. With 0 to 10 over 100
            // pixels and a limit of 8, a minor step of 0.5 (5 pixels) is passed over and 1 (10
            // pixels) is taken.
            if (std::fabs(valueToPos(0.0, false) - valueToPos(stepMinor, false)) > minStepPixels)
                break;
        }
        addStepTicks(true, isVertical);
        addStepTicks(false, isVertical);
        stepMinor = savedMinor;
        stepMajor = savedMajor;
    } else if (std::fabs(stepMinor) <= kEps) {
        // Without stepping pairs, a zero minor step also switches off the decades of a logarithmic
        // scale, although their walk does not use the step's size.
        return;
    } else {
        addStepTicks(true, isVertical);
        addStepTicks(false, isVertical);
    }

    // Integer formats print neighbouring values alike; keep one per text.
    if (!labelFormat.matchWildcard(CString("*.*")) || labelFormat.matchWildcard(CString("*.0f")))
        collapseDuplicateLabels(fixedCount);

    if (isWaveform) {
        // The count is taken first because addTick grows the array. Only step ticks are mirrored:
        // with `start` 0 and `end` 200, one at 30 gets a twin at 170. The twins have no entry in
        // `tickValues`, so this must follow the collapse.
        const int32_t last = ticks.count();
        for (int32_t i = fixedCount; i < last; ++i)
            addTick(start + end - ticks[i]->position, ticks[i]->label);
    }
}

void CRulerScale::addFixedTicks() {
    const double p0 = valueToPos(0.0, false);
    const int32_t endClass = isLog ? 0 : 2;
    CArray<double, 4>& ends = lines.getOrAdd(endClass)->value;

    ends.add(start);
    tickValues.add(max);
    addTick(start, labelOf(max));
    if (isWaveform) {
        ends.add(end);
        tickValues.add(max);
        addTick(end, labelOf(max));
    }
    // For a waveform `span` is half the extent, so the minimum sits in the middle and the maximum
    // at both ends.
    ends.add(start + span);
    tickValues.add(min);
    addTick(start + span, labelOf(min));

    if (isLog)
        return;
    const bool inside =
        (span > 0.0 && start < p0 && p0 < start + span) || (span < 0.0 && start + span < p0 && p0 < start);
    if (!inside)
        return;
    CArray<double, 4>& zero = lines.getOrAdd(2)->value;
    zero.add(p0 + lower);
    tickValues.add(0.0);
    addTick(p0 + lower, labelOf(0.0));
    if (isWaveform)
        zero.add(start + end - (p0 + lower));
}

// One pass's running state.
struct CRulerScale::StepPass {
    bool isMajor;
    bool isVertical;
    double pMin;
    double pMax;
    // These are offsets from `lower`, like the results of valueToPos, and not absolute positions.
    // On a logarithmic scale zero has no place and shares the minimum's offset.
    double pZero;
    double lastLine;
    double lastLabel;
    bool reversed;
};

void CRulerScale::addStepTicks(bool isMajor, bool isVertical) {
    StepPass pass{
        isMajor,    isVertical, valueToPos(min, false), valueToPos(max, false), valueToPos(0.0, false), 2.0 * span,
        2.0 * span, max < min};

    if (isLog) {
        // Decades from 10^6 down: 1000000 … 10000 by 10000, 9000 … 1000,
        // 900 … 100, 90 … 10, 9 … 2. Where the walk first drops below the
        // maximum it offers the maximum once (dropped as an end); the value
        // below it is used then only when it lies within a label of it.
        double k = 100.0;
        double decade = 10000.0;
        bool armed = true;
        double previous = max;
        for (;;) {
            const double v = k * decade;
            double candidate = v;
            bool consumed = true;
            if (armed && previous > max && v < max) {
                armed = false;
                candidate = max;
                // When the value is within `labelSize` of the maximum it is passed over; otherwise
                // the walk stays on it and offers it next. With a maximum of 22050, the walk goes
                // 30000, 22050, then 20000, or straight to 10000 if 20000 is too close.
                consumed = std::fabs(valueToPos(max, false) - valueToPos(v, false)) <= labelSize;
            }
            previous = v;
            if (consumed) {
                // The walk advances before the candidate is processed, so on reaching 1 the decade
                // falls to 0.1 and the loop ends without offering 1.
                k -= 1.0;
                if (k <= 0.0) {
                    decade /= 10.0;
                    k = 9.0;
                    if (decade < 0.9)
                        break;
                }
            }
            processStepCandidate(pass, candidate);
        }
        return;
    }

    const double step = isMajor ? stepMajor : stepMinor;
    const double s = pass.reversed ? -step : step;
    if (s == 0.0 || !std::isfinite(s) || !std::isfinite(min) || !std::isfinite(max))
        return;
    // Starts beyond the maximum on a multiple of the step, so ticks fall on round multiples and
    // not on offsets from an end. With a maximum of 10 and a step of 3, it starts at 15, skips 12
    // and offers 9 first.
    double v = (roundNearest(max / s) + 2.0) * s;
    // The walk from v to min takes (v - min) / s steps; refuse a walk that
    // long instead of hanging the interface on a tiny step.
    const double walk = (v - min) / s;
    if (!std::isfinite(v) || !std::isfinite(walk) || walk > double(kMaxStepCandidates))
        return;
    // A negative step makes `walk` negative, which passes the test above, and moves `v` away from
    // `min`; the guard is what ends the loop then.
    for (int32_t guard = 0; guard <= kMaxStepCandidates + 2; ++guard) {
        if (near(v, min) || (pass.reversed ? v > min : v < min))
            break;
        v -= s;
        if (pass.reversed ? v < max : v > max)
            continue;
        processStepCandidate(pass, v);
    }
}

void CRulerScale::processStepCandidate(StepPass& pass, double v) {
    if (near(v, min) || near(v, max) || near(v, 0.0))
        return;
    const double p = valueToPos(v, false);

    // Lines and labels are decided separately: a line needs only a few pixels of room, a label
    // needs `labelSize`, so many lines can stand without a label.
    if (std::fabs(pass.lastLine - p) > 2.0 && std::fabs(pass.pZero - p) > 3.0 && std::fabs(pass.pMin - p) > 3.0 &&
        std::fabs(pass.pMax - p) > 3.0) {
        const int32_t lineClass = isLog ? 0 : (pass.isMajor ? 1 : 0);
        bool accepted = true;
        if (!pass.isMajor) {
            const CArray<double, 4>& majors = lines.getOrAdd(1)->value;
            for (int32_t i = 0; i < majors.count() && accepted; ++i)
                if (std::fabs(majors[i] - lower - p + 1.0) < 2.0)
                    accepted = false;
        }
        if (accepted && pass.isVertical && !(p + lower <= start + span))
            accepted = false;
        if (accepted) {
            pass.lastLine = p;
            CArray<double, 4>& target = lines.getOrAdd(lineClass)->value;
            target.add(p + lower);
            if (isWaveform)
                target.add(start + end - (p + lower));
        }
    }

    if (std::fabs(pass.lastLabel - p) > labelSize && std::fabs(pass.pMin - p) > labelSize &&
        std::fabs(pass.pMax - p) > labelSize && std::fabs(pass.pZero - p) > labelSize) {
        if (!pass.isMajor) {
            // The minor pass yields to every label already placed, fixed ones included, which is
            // why the major pass has to run first.
            for (int32_t i = 0; i < ticks.count(); ++i)
                if (std::fabs(ticks[i]->position - p - lower) < labelSize)
                    return;
        }
        // The walk can offer values outside the range, for example one step past the minimum, and
        // these must not be labelled.
        const bool inRange = pass.reversed ? (max <= v && v <= min) : (min <= v && v <= max);
        if (!inRange)
            return;
        // Each entry here pairs with the tick added below; collapseDuplicateLabels looks up the
        // value of tick j at index j, so the two must grow together.
        tickValues.add(v);
        pass.lastLabel = p;
        addTick(p + lower, labelOf(v));
    }
}

// --- Line-count mode ----------------------------------------------------------------------

CString CRulerScale::evenLabel(double t) {
    if (lineCountUiParam) {
        if (CParamBridge* bridge = lineCountUiParam->bridge()) {
            CString text;
            bridge->normToText(text, t, lineCountUiParam->getElementSize() == 2 ? 1 : 0, -1);
            return text;
        }
    }
    return CString("?");
}

void CRulerScale::addEvenLevel(double t0, double dt, bool isFirstLevel, int32_t level) {
    const int32_t limit = std::min(lineCount, kMaxLineCount);
    const double from = visibleFrom - 0.1;
    const double to = visibleTo + 0.1;
    if (!(dt > 0.0) || !std::isfinite(dt) || !std::isfinite(t0) || !std::isfinite(from) || !std::isfinite(to) ||
        std::fabs(span) <= kEps || !std::isfinite(span))
        return;

    // Only the part of the level inside the visible window is walked: the
    // fractions t with start + (1 − t) · span between `from` and `to`.
    const double ta = 1.0 - (from - start) / span;
    const double tb = 1.0 - (to - start) / span;
    const double tLow = std::min(ta, tb);
    const double tHigh = std::max(ta, tb);
    // Begins a step early to absorb rounding. With `start` 0, `span` 100, a window of 40 to 60 and
    // steps of 0.1 from 0, `tLow` is 0.399 and `first` is 2; the position test then keeps only 60,
    // 50 and 40.
    double first = std::floor((tLow - t0) / dt) - 1.0;
    if (!(first > 0.0))
        first = 0.0;

    CPtrArray<CRulerTick> collected;
    for (double k = first;; k += 1.0) {
        const double t = t0 + k * dt;
        // The slack above 1 keeps the last line when k × dt rounds slightly past it.
        if (!(t < 1.0001) || t > tHigh + dt)
            break;
        const double p = start + (1.0 - t) * span;
        if (!(from <= p && p <= to))
            continue;
        collected.add(new CRulerTick(p, evenLabel(t)));
        // A level is added whole or not at all: nothing has reached `lines` or `ticks` yet, so the
        // earlier levels stand as they are.
        if (ticks.count() + collected.count() > limit)
            return;
    }

    CArray<double, 4>& target = lines.getOrAdd(isFirstLevel ? 1 : 0)->value;
    for (int32_t i = 0; i < collected.count(); ++i) {
        target.add(collected[i]->position);
        ticks.add(collected[i]);
        // The tick now belongs to `ticks`; clearing the slot keeps it from having two owners.
        collected[i] = nullptr;
    }
    collected.setCount(0);

    // Finer levels appear while few lines are in view. From steps of 0.25, the second level starts
    // at 0.125 with the same step, and the third at 0.0625 with a step of 0.125, each falling
    // midway between the lines before it.
    if (ticks.count() < limit && level < kMaxEvenLevels) {
        if (isFirstLevel)
            addEvenLevel(0.5 * dt, dt, false, level + 1);
        else
            addEvenLevel(0.5 * t0, 0.5 * dt, false, level + 1);
    }
}

// --- Collapse ---------------------------------------------------------------------------

void CRulerScale::collapseDuplicateLabels(int32_t fixedCount) {
    const int32_t n = ticks.count();
    fixedCount = std::clamp(fixedCount, 0, n);
    CPtrArray<CRulerTick> kept;
    for (int32_t i = 0; i < fixedCount; ++i)
        kept.add(new CRulerTick(ticks[i]->position, ticks[i]->label));

    for (int32_t i = fixedCount; i < n; ++i) {
        if (ticks[i]->label.isEmpty())
            continue;
        // A copy is needed, since the loop that blanks labels below also empties this tick's own
        // label while still comparing with the text.
        const CString text(ticks[i]->label);
        // Text that is no plain number, such as "1k", reads as -999. Positive values are then all
        // farther than the 999 limit, and the first tick with that text stays.
        const double number = plainNumber(text, -999.0);
        bool fixed = false;
        for (int32_t j = 0; j < fixedCount && !fixed; ++j)
            fixed = ticks[j]->label == text;
        if (fixed)
            continue;
        int32_t best = i;
        double bestDistance = 999.0;
        for (int32_t j = 0; j < n; ++j) {
            if (!(ticks[j]->label == text) || j >= tickValues.count())
                continue;
            // With a format of "%.0f" and steps of 0.25, the values 1.25, 1 and 0.75 all print
            // "1"; the distances are 0.25, 0 and 0.25, so the tick at 1 is kept.
            const double distance = std::fabs(tickValues[j] - number);
            if (distance < bestDistance) {
                best = j;
                bestDistance = distance;
            }
        }
        kept.add(new CRulerTick(ticks[best]->position, text));
        // Blank labels mark ticks already dealt with, and the outer loop skips them.
        for (int32_t j = 0; j < n; ++j)
            if (ticks[j]->label == text)
                ticks[j]->label = CString();
    }

    ticks.deleteAll();
    for (int32_t i = 0; i < kept.count(); ++i) {
        ticks.add(kept[i]);
        kept[i] = nullptr;
    }
    kept.setCount(0);
}

} // namespace brm
