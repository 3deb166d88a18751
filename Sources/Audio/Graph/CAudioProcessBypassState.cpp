/*
 * Turns range texts into bounds counted in whole steps and decides whether a bypass state holds
 * for the current parameter values. Updates enter a record through update, which files them in one
 * of two storages; isEngaged reads them back through valueOf and passes the numbers to contains or
 * valueMatches. Bounds and tested values go through the same rounding in stepCount, so a range
 * test compares integers on one grid.
 */
#include "Audio/Graph/CAudioProcessBypassState.h"
#include "Platform/Rounding.h"

#include <cmath>

namespace brm {

namespace {

bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A field's characters [from, to) without surrounding blanks.
void trim(const CString& text, int32_t& from, int32_t& to) {
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
}

// A decimal number: optional "-", digits, optionally "." or "," and digits.
// The empty field reads as 0.
bool parseDecimal(const CString& text, int32_t from, int32_t to, double& out) {
    // Neither run of digits has to be present, so ".5" reads as 0.5 and "5." as 5.
    int32_t i = from;
    bool negative = false;
    if (i < to && text.at(i) == '-') {
        negative = true;
        ++i;
    }
    double whole = 0.0;
    while (i < to && text.at(i) >= '0' && text.at(i) <= '9')
        whole = whole * 10.0 + double(text.at(i++) - '0');
    double fraction = 0.0;
    if (i < to && (text.at(i) == '.' || text.at(i) == ',')) {
        ++i;
        double scale = 1.0;
        while (i < to && text.at(i) >= '0' && text.at(i) <= '9') {
            scale *= 10.0;
            fraction += double(text.at(i++) - '0') / scale;
        }
    }
    // Anything left over, such as a "+", an exponent, an inner blank or a second separator,
    // refuses the field and leaves out untouched.
    if (i != to)
        return false;
    out = negative ? -(whole + fraction) : whole + fraction;
    return true;
}

// The step count of x rounded half away from zero; false when it is not a
// finite number within the 32-bit range.
bool stepCount(double x, double step, int32_t& out) {
    // Rounding the quotient absorbs the error of binary fractions: 28.9999 still counts as 29
    // steps.
    const double q = x / step;
    if (!std::isfinite(q))
        return false;
    const double r = platform::roundNearest(q);
    // The limits are checked before the cast, because converting a double outside the int32_t
    // range is undefined behaviour.
    if (r < -2147483648.0 || r > 2147483647.0)
        return false;
    out = int32_t(r);
    return true;
}

// One bound: "*" (open) or a decimal number in steps.
bool parseBound(const CString& text, int32_t from, int32_t to, double step, bool& open, int32_t& bound) {
    trim(text, from, to);
    // An open bound leaves the step count unwritten; contains checks the open flag first, so the
    // count has no effect.
    if (to - from == 1 && text.at(from) == '*') {
        open = true;
        return true;
    }
    double x = 0.0;
    if (!parseDecimal(text, from, to, x))
        return false;
    open = false;
    return stepCount(x, step, bound);
}

} // namespace

bool CAudioProcessBypassRange::parse(CAudioProcessBypassRange& range, const CString& text) {
    const int32_t n = text.length();
    // Two brackets, one ";" and two fields of one character each make five, as in "[1;1]".
    if (n < 5)
        return false;
    const uint32_t first = text.at(0);
    const uint32_t last = text.at(n - 1);
    if (first != '[' && first != '(')
        return false;
    range.lowInclusive = first == '[';
    if (last != ']' && last != ')')
        return false;
    range.highInclusive = last == ']';

    // Fields between the brackets, empty ones dropped (at most three kept).
    int32_t from[4];
    int32_t to[4];
    int32_t fields = 0;
    int32_t start = 1;
    // The closing bracket at n - 1 ends the last field just as ";" ends the others. "[-24;0;0.5]"
    // has n = 11 and gives the fields [1,4), [5,6) and [7,10).
    for (int32_t i = 1; i <= n - 1; ++i) {
        if (i < n - 1 && text.at(i) != ';')
            continue;
        // Two separators in a row give i == start and no field, so "[;1;2]" has the bounds 1 and
        // 2.
        if (i > start) {
            if (fields == 3)
                return false;
            from[fields] = start;
            to[fields] = i;
            ++fields;
        }
        start = i + 1;
    }
    if (fields != 2 && fields != 3)
        return false;
    // The step has to be known before the bounds, which are stored as counts of it: "[-24;0;0.5]"
    // gives low = -48 and high = 0.
    double step = 0.01;
    if (fields == 3) {
        int32_t a = from[2];
        int32_t b = to[2];
        trim(text, a, b);
        if (!parseDecimal(text, a, b, step))
            return false;
    }
    // A step of 0 or below (or one that overflowed) has no meaning.
    if (!(step > 0.0) || !std::isfinite(step))
        return false;
    range.step = step;
    if (!parseBound(text, from[0], to[0], step, range.lowOpenEnded, range.low))
        return false;
    if (!parseBound(text, from[1], to[1], step, range.highOpenEnded, range.high))
        return false;
    // Only two closed bounds can be compared, since an open one has no count. Equal bounds pass,
    // even in "(1;1)", which then contains no value.
    if (!range.lowOpenEnded && !range.highOpenEnded && range.high < range.low)
        return false;
    // Set last, so a refused text does not switch the range on.
    range.isActive = true;
    return true;
}

bool CAudioProcessBypassRange::contains(double v) const {
    int32_t n = 0;
    if (!stepCount(v, step, n))
        return false;
    const bool lowHolds = lowOpenEnded || (lowInclusive ? n >= low : n > low);
    const bool highHolds = highOpenEnded || (highInclusive ? n <= high : n < high);
    return lowHolds && highHolds;
}

// A NaN on either side makes the comparison false, so it matches nothing.
bool CAudioProcessBypassCondition::valueMatches(double v, double c) { return std::fabs(v - c) <= 0.1; }

CAudioProcessBypassStateRec::CAudioProcessBypassStateRec(uint32_t group_,
                                                         const CAudioProcessBypassStateDef* definition_,
                                                         const CAudioProcessBypassCondition* condition_)
    : group(group_), definition(definition_), condition(condition_) {}

bool CAudioProcessBypassStateRec::update(const CAudioParamUpdate& u, bool andParam) {
    // The two flags are taken together, whichever storage is being fed. With only isGroup0 set, a
    // group 0 update is also applied to the "and-param" storage, but valueOf still reads the
    // record's own group there.
    const bool anyGroup0 = condition && (condition->isGroup0 || condition->isAndGroup0);
    if (u.group != group && !(u.group == 0 && anyGroup0) && u.group != CAudioParamUpdate::kAllGroups)
        return false;
    (andParam ? andBinding : binding).storage.applyUpdate(u);
    return true;
}

double CAudioProcessBypassStateRec::valueOf(const CAudioProcessParamBinding& b, bool group0, uint32_t element) const {
    const CAudioParamStorage& storage = b.storage;
    if (!storage.formatValid())
        return 0.0; // nothing received yet; without a group of its own, the defaults
    const int32_t g = group0 ? 0 : int32_t(group);
    // Without isMultiband every element reads element 0, so isEngaged gives the same answer for
    // all of them.
    const int32_t e = condition && condition->isMultiband ? int32_t(element) : 0;
    // A group or element too large for int32_t turns negative in the casts above; it skips the
    // stored values and falls through to the defaults.
    if (g >= 0 && e >= 0) {
        if (const double* v = storage.elementValues(g, e))
            return v[0];
    }
    if (const double* v = storage.defaultElement(e < 0 ? 0 : e))
        return v[0];
    return 0.0;
}

bool CAudioProcessBypassStateRec::isEngaged(uint32_t element) const {
    // Without a condition the state is never engaged; isInverted cannot apply, as it is part of
    // the condition.
    if (!condition)
        return false;
    const CAudioProcessBypassCondition& c = *condition;
    const double a = valueOf(binding, c.isGroup0, element);
    bool engaged;
    // A null param means there is no second parameter, and the first value decides alone.
    if (!andBinding.param) {
        engaged = c.range.isActive ? c.range.contains(a) : CAudioProcessBypassCondition::valueMatches(a, c.value);
    } else {
        const double b = valueOf(andBinding, c.isAndGroup0, element);
        if (c.range.isActive && c.andRange.isActive)
            engaged = c.range.contains(a) && c.andRange.contains(b);
        else
            engaged = CAudioProcessBypassCondition::valueMatches(a, c.value) &&
                      CAudioProcessBypassCondition::valueMatches(b, c.andValue);
    }
    // Inversion comes last and covers the joined result, so an inverted "and" state is engaged as
    // soon as one side fails. A value outside every range, such as NaN, also engages an inverted
    // range test.
    return c.isInverted ? !engaged : engaged;
}

} // namespace brm
