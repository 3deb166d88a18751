// Texts typed into the editor's read-outs: textToPlain of every converter of
// the product, with the bounds of every parameter definition that uses it
// (the product's shared tree, started from its resources).
//
// Input: two bytes choosing the definition, one the component, one the
// text's form (bit 0: UTF-16 units, two bytes each, lone surrogates and
// zeros included; else UTF-8); then the text.
// Properties: the value is finite and within the component's bounds
// (either order), whether the text is taken or not; the unclamped reading
// takes the same texts, and a taken text's value is the unclamped one
// clamped to the bounds; the display text of the value is taken again,
// within the bounds.
#include "ProductInstance.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Presets/CAudioParamData.h"

#include <algorithm>

using namespace brm;
using namespace brm::fuzz;

namespace {

struct Target {
    const CAudioParamDef* def;
    int32_t component;
};

void collect(const CObject* object, std::vector<Target>& out) {
    if (const auto* def = dynamic_cast<const CAudioParamDef*>(object))
        for (int32_t c = 0; c < def->info().converterCount(); ++c)
            if (def->info().converter(c))
                out.push_back({def, c});
    for (int32_t i = 0; i < object->childCount(); ++i)
        collect(object->child(i), out);
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = [] {
        FUZZ_CHECK(product::startProduct(), "the product does not start");
        std::vector<Target> found;
        collect(CObject::sharedRoot(), found);
        FUZZ_CHECK(!found.empty(), "no parameter definitions in the shared tree");
        return found;
    }();
    return all;
}

void checkWithin(const CAudioParamInfo& info, int32_t c, double v, const char* what) {
    const double lo = std::min(info.minValue(c), info.maxValue(c));
    const double hi = std::max(info.minValue(c), info.maxValue(c));
    FUZZ_CHECK(std::isfinite(v), "%s: %g is not finite", what, v);
    FUZZ_CHECK(v >= lo && v <= hi, "%s: %.17g outside %.17g ... %.17g", what, v, lo, hi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<Target>& all = targets();
    Input in(data, size);
    const uint32_t which = uint32_t(in.byte()) | uint32_t(in.byte()) << 8;
    const Target& t = all[which % all.size()];
    const uint8_t form = in.byte();
    const CAudioParamInfo& info = t.def->info();
    const int32_t c = t.component;
    const CAudioParamConverter* converter = info.converter(c);

    CString text;
    const std::vector<uint8_t> bytes = in.take(in.restSize());
    if (form & 1) {
        text.makeWide();
        text.setLength(int32_t(bytes.size() / 2), false);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.wideData()[i / 2] = char16_t(bytes[i] | bytes[i + 1] << 8);
    } else {
        text.assignUtf8(bytes.data(), uint32_t(bytes.size()));
    }

    bool ok = false;
    const double v = converter->textToPlain(info, c, text, &ok);
    checkWithin(info, c, v, ok ? "a taken text" : "a refused text");
    bool unclampedOk = false;
    const double u = converter->textToPlainUnclamped(info, c, text, &unclampedOk);
    FUZZ_CHECK(ok == unclampedOk, "taken %d clamped, %d unclamped", int(ok), int(unclampedOk));
    if (ok && !std::isnan(u)) {
        const double lo = std::min(info.minValue(c), info.maxValue(c));
        const double hi = std::max(info.minValue(c), info.maxValue(c));
        FUZZ_CHECK(v == std::clamp(u, lo, hi), "clamped %.17g, unclamped %.17g in %.17g ... %.17g", v, u, lo, hi);
    }

    // The read-out then shows the value; that text is taken again.
    CAudioParamData noData;
    const CString shown = converter->plainToText(info, c, v, noData, 0);
    bool shownOk = false;
    const double again = converter->textToPlain(info, c, shown, &shownOk);
    checkWithin(info, c, again, "the shown text");
    return 0;
}
