/*
 * Turns UI parameter values into decibel curves, one per spline filter followed by one per band,
 * and sums them on request. Parameter, sample-rate and range changes set flags on the curves and
 * send "update"; the next read finds the flag, gathers the parameter values, lets a generator
 * design the sections and evaluates them on a logarithmic frequency grid. Curves share one sine
 * and cosine table, because they use the same grid. Level-meter updates take a side path: they
 * change weights and leave the unweighted points alone. Curve indices put the splines first, so
 * band b sits at spline count + b.
 */
#include "UI/Meters/CFilterResponse.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CSampleRateMonitor.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CFilterResponse";
constexpr int32_t kLineInit = 12;
constexpr int32_t kLineInitChilds = 49;
constexpr int32_t kLineInitChildsOwner = 51;
constexpr int32_t kLineHandlerSampleRateChange = 65;

constexpr double kPi = 3.14159265358979323846;
// Turns the natural logarithm of a power into decibels: a power of 100 has ln 4.605, which gives
// 20 dB. Code that starts from an amplitude needs twice this factor.
constexpr double kDbPerNeper = 10.0 / 2.302585092994045684; // 10 / ln 10
// Matches the power limits: 10 log10 of 1e200 is 2000 dB, and of 1e-200 it is -2000 dB.
constexpr double kMaxDb = 2000.0;

void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// fmax and fmin return the other operand when one is NaN, so a 0/0 from a zero on top of a pole
// comes out as kMinPower, and an infinite quotient as kMaxPower. The result can therefore go into
// a logarithm or a reciprocal.
double clampPower(double p) { return std::fmin(std::fmax(p, CFilterResponse::kMinPower), CFilterResponse::kMaxPower); }

// Component 0 of the plain value of element `element` in the parameter's
// own group.
double plainValue(CUIParam* param, int32_t element) {
    double record[CUIParam::kRecordSize] = {};
    return param->getPlainValue(record, element, -1)[0];
}

// Text that doesn't parse and values that are not finite both read as 0.0, so callers can't tell
// them from a real zero.
double readDouble(CObject* object, const char* name) {
    double value = 0.0;
    if (!parseDecimal(object->getAttr(CString(name)), value) || !std::isfinite(value))
        return 0.0;
    return value;
}

enum class Shape { kBiquad, kFirstOrder, kFir, kOther };

// Classifies a section by its coefficient counts. The leading 1 of the denominator is not stored,
// so a biquad has three numerator but only two denominator coefficients.
Shape shapeOf(const CFilterGenOutput& element) {
    const int32_t b = element.numerator.count();
    const int32_t a = element.denominator.count();
    if (b == 3 && a == 2)
        return Shape::kBiquad;
    if (b == 2 && a == 1)
        return Shape::kFirstOrder;
    if (b >= 1 && a == 0)
        return Shape::kFir;
    return Shape::kOther;
}

// The seven sub-point powers of one cell reduced to one value: the mean when
// the response crosses unity inside the cell, else the sub-point farthest
// from unity (the earliest on a tie).
double reduceCell(const double* p) {
    int32_t above = 0;
    int32_t below = 0;
    // A power of exactly 1.0 counts as below. A cell with six values of 1.0 and one of 2.0
    // therefore crosses unity and gives the mean, 8/7.
    for (int32_t k = 0; k < 7; ++k) {
        if (p[k] > 1.0)
            ++above;
        else
            ++below;
    }
    if (above > 0 && below > 0) {
        double sum = 0.0;
        for (int32_t k = 0; k < 7; ++k)
            sum += p[k];
        return sum / 7.0;
    }
    // Distance is measured as a ratio, so gain and loss weigh the same: for 0.5 and 0.1 the
    // distances are 2 and 10, and 0.1 is chosen. If the seven values are all 1.0, none beats the
    // starting distance and the result stays 1.0. The reciprocal is finite because the caller
    // clamps the values above zero.
    double chosen = 1.0;
    double distance = 1.0;
    for (int32_t k = 0; k < 7; ++k) {
        const double d = std::max(p[k], 1.0 / p[k]);
        if (d > distance) {
            distance = d;
            chosen = p[k];
        }
    }
    return chosen;
}

// Multiplies the element's power into every point and adds its decibels.
void applyElementResponse(const CFilterGenOutput& element, CArray<double>& power, CArray<double>& response,
                          const CSinCosTable& table, int32_t n) {
    const Shape shape = shapeOf(element);
    // An unsupported section is left out of the product, so the curve shows the remaining sections
    // as if it weren't there.
    if (shape == Shape::kOther)
        return;
    const double* b = element.numerator.data();
    const double* a = element.denominator.data();
    double sub[7];
    for (int32_t i = 0; i < n; ++i) {
        double p = 1.0;
        if (shape == Shape::kFir) {
            // One evaluation at the cell's first sub-point; cos kw and sin kw
            // by the Chebyshev recurrence.
            const double c1 = table.cosW[7 * i];
            const double s1 = table.sinW[7 * i];
            // Seeds for k = 0: the recurrence needs the terms at -w and 0 to produce the one at w.
            // The first step gives 2·c1·1 - c1 = c1 and 2·c1·0 + s1 = s1.
            double cPrev = c1;  // cos(-w)
            double sPrev = -s1; // sin(-w)
            double c = 1.0;
            double s = 0.0;
            double re = 0.0;
            double im = 0.0;
            const int32_t taps = element.numerator.count();
            for (int32_t k = 0; k < taps; ++k) {
                re += b[k] * c;
                // The sine terms are added rather than subtracted, which gives the complex
                // conjugate of the response. Only the squared magnitude is used, so the sign
                // doesn't matter; the IIR branch does the same.
                im += b[k] * s;
                const double cNext = 2.0 * c1 * c - cPrev;
                const double sNext = 2.0 * c1 * s - sPrev;
                cPrev = c;
                sPrev = s;
                c = cNext;
                s = sNext;
            }
            p = clampPower(re * re + im * im);
        } else {
            for (int32_t k = 0; k < 7; ++k) {
                const int32_t j = 7 * i + k;
                const double c1 = table.cosW[j];
                const double s1 = table.sinW[j];
                double num;
                double den;
                if (shape == Shape::kBiquad) {
                    const double c2 = table.cos2W[j];
                    const double s2 = table.sin2W[j];
                    const double nr = b[0] + b[1] * c1 + b[2] * c2;
                    const double ni = b[1] * s1 + b[2] * s2;
                    // The 1.0 is the leading denominator coefficient that the section doesn't
                    // store; a[0] belongs to the one-sample delay and a[1] to the two-sample
                    // delay.
                    const double dr = 1.0 + a[0] * c1 + a[1] * c2;
                    const double di = a[0] * s1 + a[1] * s2;
                    num = nr * nr + ni * ni;
                    den = dr * dr + di * di;
                } else {
                    const double nr = b[0] + b[1] * c1;
                    const double ni = b[1] * s1;
                    const double dr = 1.0 + a[0] * c1;
                    const double di = a[0] * s1;
                    num = nr * nr + ni * ni;
                    den = dr * dr + di * di;
                }
                sub[k] = clampPower(num / den);
            }
            p = clampPower(reduceCell(sub));
        }
        // Sections in series multiply in power and add in decibels. Clamping after each section
        // keeps long chains finite: 1e200 times 1e200 overflows to infinity and is brought back to
        // 1e200 before the next section is applied.
        power[i] = clampPower(power[i] * p);
        response[i] = std::clamp(response[i] + kDbPerNeper * std::log(p), -kMaxDb, kMaxDb);
    }
}

} // namespace

// --- Free helpers ----------------------------------------------------------------------------

double* roundParamValue(const double* value, double* out) {
    // The input is read before anything is written, so `value` and `out` may be the same record.
    const double v = value[0];
    out[0] = std::round(v); // halves away from zero
    out[1] = 0.0;
    out[2] = 0.0;
    out[3] = 0.0;
    return out;
}

// Stores the three arguments as the cache key and compares them exactly. Curves computed one after
// another at the same sample rate and display range reuse the table, and any change of either
// argument refills it completely.
void CSinCosTable::build(double newStart, double newRatio, int32_t newCount) {
    if (newCount == count && newStart == start && newRatio == ratio)
        return;
    cosW.setCount(newCount);
    sinW.setCount(newCount);
    cos2W.setCount(newCount);
    sin2W.setCount(newCount);
    count = newCount;
    start = newStart;
    ratio = newRatio;
    double w = newStart;
    for (int32_t k = 0; k < newCount; ++k) {
        cosW[k] = std::cos(w);
        sinW[k] = std::sin(w);
        cos2W[k] = std::cos(2.0 * w);
        sin2W[k] = std::sin(2.0 * w);
        w *= newRatio;
    }
}

// --- The computation ------------------------------------------------------------------------

int32_t CFilterResponse::gridPointCount(double sampleRate, double minFrequency, double maxFrequency,
                                        uint32_t pointCount) {
    // The negated comparison rejects zero and negative rates. computePoints() repeats this
    // substitution and must stay in step with it, or the point count and the angular frequencies
    // would rest on different rates.
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0))
        sampleRate = kDefaultSampleRate;
    // The last condition drops a grid whose first point already lies above half the sample rate.
    if (pointCount < 2 || !std::isfinite(minFrequency) || !std::isfinite(maxFrequency) || !(minFrequency > 0.0) ||
        !(maxFrequency > minFrequency) || 2.0 * minFrequency > sampleRate)
        return 0;
    // Capping the count widens the spacing instead of cutting the range: a request for 20000
    // points gives 16384 that still run from minimum to maximum.
    const uint32_t wanted = std::min(pointCount, kMaxPoints);
    const double wMin = 2.0 * kPi * minFrequency / sampleRate;
    const double lnR = std::log(maxFrequency / minFrequency) / double(wanted - 1);
    if (!(lnR > 0.0))
        return 0;
    // Counts the grid steps that stay below half the sample rate. With 100 Hz to 100000 Hz, 4
    // points and 44100 Hz, the ratio is 10 and log10(22050 / 100) is 2.34, so 3 points remain:
    // 100, 1000 and 10000 Hz. A minimum of exactly half the rate gives 0 and so no grid.
    const double below = std::ceil(std::log(kPi / wMin) / lnR);
    if (!(below > 0.0))
        return 0;
    // The minimum with `wanted` is taken in double, before the conversion, so a huge step count
    // from a tiny ratio can't overflow the integer.
    return int32_t(std::min(double(wanted), below));
}

// Lays out the grid, resets the outputs to a flat curve and then lets each section multiply itself
// in. The output arrays are resized here, so their earlier contents don't matter.
void CFilterResponse::computePoints(const CFilterGenResult& result, double sampleRate, double minFrequency,
                                    double maxFrequency, uint32_t pointCount, CSinCosTable& table,
                                    CArray<double>& power, CArray<double>& response) {
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0))
        sampleRate = kDefaultSampleRate;
    const int32_t n = gridPointCount(sampleRate, minFrequency, maxFrequency, pointCount);
    power.setCount(n);
    response.setCount(n);
    // A curve starts flat: no sections (or only unsupported ones) give
    // power 1, 0 dB.
    for (int32_t i = 0; i < n; ++i) {
        power[i] = 1.0;
        response[i] = 0.0;
    }
    if (n == 0 || result.sections.isEmpty())
        return;
    // `wanted`, not the shortened n, sets the spacing. Using n would shift the points whenever the
    // upper end of the range passes half the sample rate.
    const uint32_t wanted = std::min(pointCount, kMaxPoints);
    const double wMin = 2.0 * kPi * minFrequency / sampleRate;
    const double r = std::exp(std::log(maxFrequency / minFrequency) / double(wanted - 1));
    const double r7 = std::pow(r, 1.0 / 7.0);
    // Going back three sevenths of a step centres each cell on its display point: sub-points 0 to
    // 6 lie at -3/7 to +3/7 of a step, and sub-point 3 is the point itself.
    const double start = wMin / (r7 * r7 * r7);
    table.build(start, r7, 7 * n);
    for (int32_t e = 0; e < result.sections.count(); ++e) {
        if (const CFilterGenOutput* element = result.sections[e])
            applyElementResponse(*element, power, response, table, n);
    }
}

// --- Class record ------------------------------------------------------------------------

CObject* CFilterResponse::create(CObjectClassRecord* record) { return createObjectOf<CFilterResponse>(record); }

// Static adapter for the event table: it casts the object back and adds a position entry to an
// error on its way out. The cast is unchecked, so the handler may only be registered for records
// of this class.
CError CFilterResponse::entrySampleRateChange(CObject* object) {
    if (CError error = static_cast<CFilterResponse*>(object)->onSampleRateChange())
        return makeError(std::move(error), kReportedPath, kLineHandlerSampleRateChange, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CFilterResponse::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    // The name must equal the one init() passes to addListenedEvent(), or the monitor's "update"
    // would not reach onSampleRateChange().
    CEventHandlerEntry& change = record->eventHandlerAt("sample-rate-change");
    change.handler = &CFilterResponse::entrySampleRateChange;
    change.handlerWithArgs = nullptr;
    change.takesArguments = 0;
}

bool CFilterResponse::provideCreator() {
    return CFactoryTable::provide(kTag, &CFilterResponse::create, &CFilterResponse::registerEvents);
}

CError CFilterResponse::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CFilterResponse::~CFilterResponse() = default;

// --- Life cycle ------------------------------------------------------------------------------

CError CFilterResponse::init() {
    if (CError error = CObject::init())
        return trail(std::move(error), kLineInit);
    m_sampleRateMonitor.init(this, CString("sample-rate-monitor"));
    m_sampleRateMonitor.addListenedEvent(CString("update"), CString("sample-rate-change"));
    m_genArray.init(this, CString("gen-array"));
    m_genArrayPoints.init(this, CString("gen-array-points"));
    m_inactiveTimeout = readDouble(this, "inactive-timeout");
    int32_t count = 1;
    double value = 0.0;
    // A missing or unreadable count keeps the default of 1, and the clamp lifts 0 or a negative
    // number to 1 as well.
    if (parseDecimal(getAttr(CString("filter-count")), value) && std::isfinite(value))
        count = doubleToInt(value);
    m_filterCount = std::clamp(count, 1, kMaxBands);
    m_filterCountParam = nullptr;
    m_filterTypeParam = nullptr;
    m_minFrequency = 0.1;
    m_maxFrequency = 1.0;
    // With no points, computeCurve() yields empty curves until setFrequencyRange() supplies a
    // range.
    m_pointCount = 0;
    m_summaryDirty = true;

    m_splineFilters.deleteAll();
    const CString& text = getAttr(CString("spline-filters"));
    const int32_t length = text.length();
    int32_t begin = 0;
    // Running one step past the last character makes the end of the text act as a separator. For
    // "a  bc", i = 1 adds "a", i = 2 finds an empty piece and skips it, and i = 5 adds "bc". Names
    // beyond the limit are dropped.
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && text.at(i) != ' ')
            continue;
        if (i > begin && m_splineFilters.count() < kMaxSplineFilters)
            m_splineFilters.add(new CString(text.mid(begin, i - begin)));
        begin = i + 1;
    }
    // The filter-count parameter was reset above, so this creates the spline curves plus
    // `m_filterCount` band curves. Later parameter registrations and activity changes adjust the
    // number.
    if (!m_splineFilters.isEmpty())
        updateCurveCount();
    return nullptr;
}

CError CFilterResponse::initChilds() {
    if (CError error = CObject::initChilds())
        return trail(std::move(error), kLineInitChilds);
    if (CError error = CLevelMeterListenerOwner::init(this))
        return trail(std::move(error), kLineInitChildsOwner);
    return nullptr;
}

void CFilterResponse::beforeRemoveChild(CObject* child) {
    // The UI parameters are not owned: one removed on its own leaves an
    // empty entry, and its curves come out empty.
    if (auto* listener = dynamic_cast<CLevelMeterListener*>(child))
        forgetListener(listener);
    if (child == static_cast<CObject*>(m_filterCountParam))
        m_filterCountParam = nullptr;
    if (child == static_cast<CObject*>(m_filterTypeParam))
        m_filterTypeParam = nullptr;
    // The slot is emptied rather than removed, because m_isSpline runs parallel to this array and
    // m_genNameMap stores positions in it. Removing an entry would make later names point at the
    // wrong parameter.
    for (int32_t k = 0; k < m_params.count(); ++k) {
        if (child == static_cast<CObject*>(m_params[k]))
            m_params[k] = nullptr;
    }
    CObject::beforeRemoveChild(child);
}

// --- Staleness -------------------------------------------------------------------------------

void CFilterResponse::sendUpdate() { dropError(notify(CString("update"))); }

void CFilterResponse::markAllDirty() {
    m_summaryDirty = true;
    for (int32_t i = 0; i < m_curves.count(); ++i)
        m_curves[i]->dirty = true;
}

// Marks the half-open range [first, end), clipped to the existing curves. It leaves m_summaryDirty
// alone, so the caller has to set that itself.
void CFilterResponse::markDirty(int32_t first, int32_t end) {
    end = std::min(end, m_curves.count());
    for (int32_t i = std::max(first, 0); i < end; ++i)
        m_curves[i]->dirty = true;
}

// Brings the number of curves in line with the parameters and sends "update" only if it changed.
// Curves that remain keep their index, points and flags.
void CFilterResponse::updateCurveCount() {
    int32_t bands = m_filterCount;
    if (m_filterCountParam && m_filterCountParam->refreshActivity() && m_filterCountParam->group() >= 0) {
        const double value = plainValue(m_filterCountParam, 0);
        // Here the lower limit is 0, unlike the fixed count from the attribute: an active
        // parameter may switch the bands off entirely, and a value that is not finite does so too.
        bands = std::isfinite(value) ? std::clamp(doubleToInt(value), 0, kMaxBands) : 0;
    }
    int32_t wanted = m_splineFilters.count() + bands;
    // computeCurve() reads a value from each generator parameter, so a single missing or inactive
    // one takes away the curves altogether, splines included.
    for (int32_t k = 0; k < m_params.count(); ++k) {
        if (!m_params[k] || !m_params[k]->refreshActivity()) {
            wanted = 0;
            break;
        }
    }
    if (wanted == m_curves.count())
        return;
    while (m_curves.count() > wanted) {
        // The unique_ptr deletes the curve at the end of each turn, after its slot is gone.
        // Pointers a reader obtained from that curve become invalid here.
        std::unique_ptr<CFilterResponseCurve> last(m_curves[m_curves.count() - 1]);
        m_curves.setCount(m_curves.count() - 1);
    }
    // New curves start out dirty, so their points are computed on the first read.
    while (m_curves.count() < wanted)
        m_curves.add(new CFilterResponseCurve());
    m_summaryDirty = true;
    sendUpdate();
}

void CFilterResponse::onRegisterUIParam(CUIParam* param) {
    if (param) {
        const CString& name = param->getAttr(CString("name"));
        if (name == CString("filter-count-param")) {
            m_filterCountParam = param;
        } else if (name == CString("filter-type-param")) {
            m_filterTypeParam = param;
        } else {
            const CString& genName = param->getAttr(CString("genname"));
            if (!genName.isEmpty()) {
                // The three containers change together: the same index addresses the parameter,
                // its spline flag and its entry in the value array handed to the generator. If two
                // parameters share a "genname", the later one takes over the name while the
                // earlier keeps its slot.
                m_params.add(param);
                m_isSpline.add(param->getBoolAttr(CString("is-spline")));
                m_genNameMap.getOrAdd(genName)->value = m_params.count() - 1;
            }
        }
    }
    updateCurveCount();
}

void CFilterResponse::onActivateUIParam(CUIParam*) { updateCurveCount(); }
void CFilterResponse::onDeactivateUIParam(CUIParam*) { updateCurveCount(); }

CError CFilterResponse::onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) {
    // The count parameter affects how many curves exist, not their points, so nothing is marked
    // stale; updateCurveCount() sends "update" if needed.
    if (param && param == m_filterCountParam) {
        updateCurveCount();
        return nullptr;
    }
    // An element count of 0 is treated as a change of everything, whichever parameter reports it.
    if (elementCount == 0) {
        markAllDirty();
        sendUpdate();
        return nullptr;
    }
    const int32_t splines = m_splineFilters.count();
    bool marked = false;
    for (int32_t k = 0; k < m_params.count(); ++k) {
        // The type parameter matches on each pass, so its change marks the range belonging to
        // every registered parameter, spline or band.
        if (!param || (param != m_params[k] && param != m_filterTypeParam))
            continue;
        if (m_isSpline[k]) {
            markDirty(0, splines);
        } else {
            // Band elements are shifted past the splines: with 2 splines, offset 3 and count 2,
            // curves 5 and 6 become stale. The 64-bit sums can't overflow before they are clamped.
            const int64_t first = int64_t(splines) + elementOffset;
            const int64_t end = first + elementCount;
            markDirty(int32_t(std::clamp<int64_t>(first, 0, INT32_MAX)),
                      int32_t(std::clamp<int64_t>(end, 0, INT32_MAX)));
        }
        marked = true;
    }
    if (marked) {
        m_summaryDirty = true;
        sendUpdate();
    }
    return nullptr;
}

// The rate enters both the filter design and the angular frequencies of the grid, so no curve can
// keep its points.
CError CFilterResponse::onSampleRateChange() {
    markAllDirty();
    sendUpdate();
    return nullptr;
}

void CFilterResponse::setFrequencyRange(double minFrequency, double maxFrequency, uint32_t pointCount) {
    // Written as negated equality so that a NaN limit counts as a change on each call, since NaN
    // never equals the stored value.
    const bool changed =
        !(minFrequency == m_minFrequency) || !(maxFrequency == m_maxFrequency) || pointCount != m_pointCount;
    m_minFrequency = minFrequency;
    m_maxFrequency = maxFrequency;
    m_pointCount = pointCount;
    if (!changed)
        return;
    markAllDirty();
    sendUpdate();
}

// Refreshes the band weights from one listener; band -1 resets them to full instead. Spline curves
// have no meter band and keep their weight. The summary is not marked stale because it adds
// unweighted responses.
void CFilterResponse::handleBandUpdate(int32_t listenerIndex, int32_t band, double time) {
    const int32_t base = m_splineFilters.count();
    const int32_t count = m_curves.count();
    if (band != -1 && int64_t(base) + band < count && int64_t(base) + band >= 0) {
        CFilterResponseCurve* held = m_curves[base + band];
        // Each accepted update moves the band's time forward, so updates that arrive late are
        // dropped: after one stamped 5.0, 4.9 is ignored and another 5.0 still passes. Band -1
        // skips this check.
        if (held->holdUntil > time)
            return;
        held->holdUntil = time;
    }
    CLevelMeterListener* listener =
        listenerIndex >= 0 && listenerIndex < listeners.count() ? listeners[listenerIndex] : nullptr;
    // Without a listener the band count is 0 and the loop below doesn't run, which is why it can
    // use `listener` without a null check.
    const int32_t bandCount = listener ? listener->bandCount() : 0;
    const int32_t end = int32_t(std::min<int64_t>(int64_t(base) + bandCount, count));
    for (int32_t i = base; i < end; ++i) {
        CFilterResponseCurve* curve = m_curves[i];
        if (band == -1) {
            curve->weight = 1.0;
            continue;
        }
        const int32_t b = i - base;
        FreshnessRow& row = listener->bandMap().getOrAdd(b)->value;
        int32_t counted = 0;
        int32_t fresh = 0;
        for (auto it = row.begin(); !it.atEnd(); ++it) {
            // Only channels whose flags are all set in the listener's channel map are counted; the
            // others have no say in whether the band is fresh.
            if (!allChannelFlagsSet(listener->channelMap(), it->key))
                continue;
            ++counted;
            if (it->value.isFresh)
                ++fresh;
        }
        const CArray<double>& values = listener->bandValues();
        // A metered weight applies only when every counted channel is fresh. With two counted and
        // one fresh, or with none counted, the band falls back to 1.0, which shows its full
        // response.
        curve->weight = counted > 0 && fresh == counted && b < values.count() ? values[b] : 1.0;
    }
    // Bands beyond the listener's count have no meter value and get the full response.
    for (int32_t i = std::max(end, base); i < count; ++i)
        m_curves[i]->weight = 1.0;
    // The flag makes getWeightedCurve() rebuild its points from the stored power, so a new weight
    // costs no new filter design.
    if (band == -1) {
        for (int32_t i = base; i < count; ++i)
            m_curves[i]->recomputed = true;
    } else if (int64_t(base) + band < count && int64_t(base) + band >= 0) {
        m_curves[base + band]->recomputed = true;
    }
    sendUpdate();
}

// --- Readers ---------------------------------------------------------------------------------

double CFilterResponse::sampleRate() {
    CSampleRateMonitor* monitor = m_sampleRateMonitor.getOrNull();
    // A missing monitor is given the rate -1, so it takes the same path to the default as a
    // monitor that has no usable rate.
    const double rate = monitor ? monitor->processingRate() : -1.0;
    return std::isfinite(rate) && rate > 0.0 ? rate : kDefaultSampleRate;
}

void CFilterResponse::logMissing(const char* message) {
    CString line(message);
    if (!fullName().isEmpty()) {
        line.append(CString(" // "));
        line.append(fullName());
    }
    debugLog(line);
}

// Collects one value per generator parameter, picks a generator, lets it design the sections and
// evaluates them into the curve. Spline curves and band curves differ in which element they read
// and which generator array they use. An emptied curve makes getCurve() return null.
void CFilterResponse::computeCurve(int32_t index) {
    CFilterResponseCurve* curve = m_curves[index];
    auto clear = [curve] {
        curve->power.setCount(0);
        curve->response.setCount(0);
    };
    // The type parameter must be active even for a spline curve, although only bands use its
    // value.
    if (!m_filterTypeParam || !m_filterTypeParam->refreshActivity() || m_pointCount == 0) {
        clear();
        return;
    }
    const int32_t splines = m_splineFilters.count();
    const int32_t paramCount = m_params.count();
    CArray<double> values;
    values.setCount(paramCount);
    CAudioFilterGen* generator = nullptr;
    if (index < splines) {
        const CNamedIntMap::Node* node = m_genNameMap.find(*m_splineFilters[index]);
        const int32_t at = node ? node->value : -1;
        if (at < 0 || at >= paramCount || !m_params[at] || !m_params[at]->bridge()) {
            clear();
            return;
        }
        CUIParam* spline = m_params[at];
        CParamBridge* bridge = spline->bridge();
        const int32_t group = bridge->isSingleGroup() ? 0 : spline->group();
        for (int32_t k = 0; k < paramCount; ++k) {
            if (!m_params[k]) {
                clear();
                return;
            }
            // A spline curve takes element 0 of each parameter; band curves take the element of
            // their own band.
            values[k] = plainValue(m_params[k], 0);
        }
        // The two sizes go behind the parameter values and their names are mapped to those slots:
        // with 3 parameters, "element-size" is index 3 and "element-count" index 4. The mapping is
        // rewritten on each run because registering another parameter moves the slots.
        values.add(double(bridge->getElementSize()));
        values.add(double(bridge->getElementCount(group)));
        m_genNameMap.getOrAdd(CString("element-size"))->value = paramCount;
        m_genNameMap.getOrAdd(CString("element-count"))->value = paramCount + 1;
        CAudioFilterGenArray* array = m_genArrayPoints.getOrNull();
        if (!array) {
            logMissing("CFilterResponse :: GenArrayPoints is NULL");
            return;
        }
        generator = array->getGen(0);
    } else {
        const int32_t element = index - splines;
        for (int32_t k = 0; k < paramCount; ++k) {
            if (!m_params[k]) {
                clear();
                return;
            }
            values[k] = plainValue(m_params[k], element);
        }
        CAudioFilterGenArray* array = m_genArray.getOrNull();
        if (!array) {
            logMissing("CFilterResponse :: GenArray is NULL");
            return;
        }
        // The type is rounded before it selects, so 1.6 picks generator 2. The range check comes
        // before the cast, since converting a double outside the integer's range is undefined.
        double record[CUIParam::kRecordSize] = {};
        double rounded[4];
        m_filterTypeParam->getPlainValue(record, element, -1);
        roundParamValue(record, rounded);
        // A type that is no number or outside the 32-bit range selects
        // nothing.
        if (std::isfinite(rounded[0]) && rounded[0] >= double(INT32_MIN) && rounded[0] <= double(INT32_MAX))
            generator = array->getGen(int32_t(rounded[0]));
    }
    const double fs = sampleRate();
    if (!generator || 2.0 * m_minFrequency > fs) {
        clear();
        return;
    }
    CFilterGenResult result;
    // The generator finds its inputs by name: the map gives the index into `values`, so both must
    // follow the same order.
    generator->generate(&result, fs, values.data(), values.count(), &m_genNameMap, nullptr, nullptr);
    computePoints(result, fs, m_minFrequency, m_maxFrequency, m_pointCount, m_sinCosTable, curve->power,
                  curve->response);
}

// Clears the flag before computing, so a mark set during the computation survives for the next
// read. `recomputed` tells getWeightedCurve() that its points are out of date as well.
void CFilterResponse::recomputeIfDirty(CFilterResponseCurve* curve, int32_t index) {
    if (!curve->dirty)
        return;
    curve->dirty = false;
    curve->recomputed = true;
    computeCurve(index);
}

// The pointer leads into the curve itself: it is good only until the curve is recomputed or
// removed, so callers should not keep it across updates.
const CArray<double>* CFilterResponse::getCurve(int32_t index) {
    CFilterResponseCurve* c = curve(index);
    if (!c)
        return nullptr;
    recomputeIfDirty(c, index);
    return c->response.isEmpty() ? nullptr : &c->response;
}

const CArray<double>* CFilterResponse::getWeightedCurve(int32_t index) {
    CFilterResponseCurve* c = curve(index);
    if (!c)
        return nullptr;
    recomputeIfDirty(c, index);
    if (c->recomputed) {
        c->recomputed = false;
        // A NaN weight would spread through the whole curve, so it counts as the full response.
        const double w = std::isnan(c->weight) ? 1.0 : c->weight;
        if (w >= 0.99 || c->power.isEmpty()) {
            // An empty array is the signal for the return below to hand out the plain response
            // instead of a near-identical copy.
            c->weighted.setCount(0);
        } else {
            const int32_t n = c->power.count();
            c->weighted.setCount(n);
            for (int32_t k = 0; k < n; ++k) {
                // The square root turns power into magnitude, which is then mixed with a flat
                // response. For a weight of 0.5 and a power of 4, the sum is 0.5·2 + 0.5 = 1.5, or
                // about 3.5 dB instead of 6. The fmax below keeps the logarithm defined if a
                // negative weight drives the sum to zero or less.
                const double sum = w * std::sqrt(c->power[k]) + (1.0 - w);
                c->weighted[k] = 2.0 * kDbPerNeper * std::log(std::fmax(sum, kMinPower));
            }
        }
    }
    if (!c->weighted.isEmpty())
        return &c->weighted;
    return c->response.isEmpty() ? nullptr : &c->response;
}

const CArray<double>* CFilterResponse::getSummaryCurve() {
    // Stale curves are brought up to date before the sum. m_summaryDirty is a flag of its own
    // because getCurve() may already have recomputed a curve and cleared its mark, which would
    // otherwise hide the change from the sum.
    for (int32_t i = 0; i < m_curves.count(); ++i)
        recomputeIfDirty(m_curves[i], i);
    if (m_summaryDirty) {
        m_summaryDirty = false;
        if (!m_curves.isEmpty()) {
            // The first curve sets the length of the sum. Adding decibels equals multiplying the
            // magnitudes, as for filters in series: 6 dB and -3 dB give 3 dB.
            const CArray<double>& first = m_curves[0]->response;
            const int32_t n = first.count();
            m_summary.setCount(n);
            for (int32_t k = 0; k < n; ++k)
                m_summary[k] = first[k];
            // A shorter curve adds 0 dB where it has no points.
            for (int32_t i = 1; i < m_curves.count(); ++i) {
                const CArray<double>& other = m_curves[i]->response;
                const int32_t m = std::min(n, other.count());
                for (int32_t k = 0; k < m; ++k)
                    m_summary[k] += other[k];
            }
        }
    }
    return m_curves.isEmpty() ? nullptr : &m_summary;
}

} // namespace brm
