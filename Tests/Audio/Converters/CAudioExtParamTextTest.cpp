// The host's text entry of host-visible parameters over the document's own
// converters: for every kind (switch, enumeration, gain, frequency, time,
// ratio, percent) what the display shows, with or without its unit label,
// is taken and reads back as the same display text; anything else is
// refused and changes nothing.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brm::c_audio_ext_param_text_test {
namespace {

using test::Lines;
using test::takeLines;
using test::text;

// Adds an audio environment and a parameter collector to the converter tree, and builds host
// parameters on top of them. Each kind under test then differs only in the texts passed to
// hostParam.
class CAudioExtParamTextTest : public test::ConverterTree {
protected:
    // Set by SetUp; hostParam puts the document-side parameters in here.
    CAudioParamCollector* collector = nullptr;

    void SetUp() override {
        // Must run first, because the root used below comes from the base fixture.
        ConverterTree::SetUp();
        // The tags have to be known before addChild can make objects from them. The casts further
        // down rely on each tag making exactly the class registered here.
        test::registerPlainTag("test:text-env", &createObjectOf<CAudioEnv>);
        test::registerPlainTag("test:text-collector", &createObjectOf<CAudioParamCollector>);
        test::registerPlainTag("test:text-ext-param", &createObjectOf<CAudioExtParam>);
        CObject* env = nullptr;
        // An empty list of lines means no error was reported. A failure ends SetUp here, before
        // the object is cast and used.
        ASSERT_EQ(takeLines(root->addChild(env, "test:text-env", "audio-env", false)), Lines{});
        CObject* made = nullptr;
        // The child name matters: hostParam gives the same "param-collector" as an attribute to
        // tie a host parameter to this object.
        ASSERT_EQ(takeLines(root->addChild(made, "test:text-collector", "param-collector", false)), Lines{});
        collector = static_cast<CAudioParamCollector*>(made);
        collector->setEnv(static_cast<CAudioEnv*>(env));
    }

    // A host parameter over a float parameter of one element whose
    // converter, bounds and default are given as the document gives them.
    CAudioExtParam* hostParam(const char* name, const char* converter, const char* min, const char* max,
                              const char* def) {
        CAudioParamInfo info;
        info.setElementSize(1);
        info.setDataType(kParamFloat);
        // The converter is named and resolved before the bounds and the default, because those are
        // texts in its own notation, such as "12:1" for a ratio.
        info.converterNames().add(CString(("shared::audio.paramcvt." + std::string(converter)).c_str()));
        EXPECT_EQ(takeLines(info.parseConverterNames()), Lines{});
        EXPECT_EQ(takeLines(info.convertMinMaxValues(min, max)), Lines{});
        EXPECT_EQ(takeLines(info.parseDefValues(def)), Lines{});
        info.setParamName(name);
        info.setSet(true);
        // The parameter enters the collector under the name that the host parameter's param-name
        // attribute gives below, and is in place before init runs.
        collector->acquireParam(name)->setInfo(info, nullptr, CAudioParamUpdateContext{});
        CObject* made = nullptr;
        EXPECT_EQ(takeLines(root->addChild(made, "test:text-ext-param", name, false)), Lines{});
        auto* entry = static_cast<CAudioExtParam*>(made);
        // What the attribute setters return is dropped; the lines that init returns are the ones
        // compared.
        entry->setAttr("ext-name", "P", false).drop();
        entry->setAttr("param-name", name, false).drop();
        entry->setAttr("param-collector", "param-collector", false).drop();
        entry->setAttrInt("group", 0, false).drop();
        // The info above has an element size of 1, so 0 is its only element.
        entry->setAttrInt("element-index", 0, false).drop();
        EXPECT_EQ(takeLines(entry->init()), Lines{});
        return entry;
    }
};

// One kind of parameter with its converter, its range as text, and the texts to try on it.
struct Kind {
    const char* name;
    const char* converter;
    const char* min;
    const char* max;
    const char* def;
    // Typed texts and the display each must read back as.
    std::vector<std::pair<const char*, const char*>> taken;
    // Texts that must fail, either for their form or because their value lies outside min to max.
    std::vector<const char*> refused;
};

TEST_F(CAudioExtParamTextTest, DisplayTextsOfEveryKindAreTakenAndOthersRefused) {
    // Letter case and outer blanks do not matter, and a unit may follow with or without a blank.
    // Digits differ by kind: for the switch "1" is the state's number, but for the enumeration "4"
    // is the display 4x without its x, so "3" is refused although a state with that index exists.
    // A k belongs to the number and not to the unit, so "20k Hz" shows 20.0k. Values out of range
    // are refused and not clamped, as "30" for a gain that ends at 24.
    const Kind kinds[] = {
        {"switch",
         "enum-enable",
         "0",
         "1",
         "0",
         {{"On", "On"}, {"off", "Off"}, {" ON ", "On"}, {"1", "On"}, {"0", "Off"}},
         {"yes", "2", "0.5", "-1", "Onn", ""}},
        {"enumeration",
         "enum-oversampling",
         "0",
         "4",
         "1",
         {{"8x", "8x"}, {"2X", "2x"}, {"Auto", "Auto"}, {"4", "4x"}, {"1", "1x"}},
         {"16x", "3", "0", "8 x", "x", "Automatic"}},
        {"gain",
         "gain",
         "-24",
         "24",
         "0",
         {{"-3", "-3.0"},
          {"-3 dB", "-3.0"},
          {"-3.0dB", "-3.0"},
          {" 12.5 db ", "12.5"},
          {"24.0 dB", "24.0"},
          {"-24", "-24.0"}},
         {"-3 dBFS", "30", "-24.1", "loud", "dB", "1e1", "+3"}},
        {"frequency",
         "freq",
         "20",
         "20000",
         "1000",
         {{"440", "440"},
          {"440 Hz", "440"},
          {"1.20k", "1.20k"},
          {"1.20kHz", "1.20k"},
          {"20.0", "20.0"},
          {"20k Hz", "20.0k"}},
         {"10", "30k", "440 kHzz", "k", "Hz", "-", ".", "fast"}},
        {"time",
         "time",
         "0.1",
         "1000",
         "10",
         {{"10", "10.0"}, {"10 ms", "10.0"}, {"1.50ms", "1.50"}, {"250", "250"}, {"1000 ms", "1000"}},
         {"2000", "1 s", "-5", "10 sec", "ms"}},
        {"ratio",
         "ratio2",
         "12:1",
         "1:12",
         "2:1",
         {{"2.00:1", "2.00:1"}, {"4:1", "4.00:1"}, {"1:1.5", "1:1.50"}, {"12.0:1", "12.0:1"}},
         {"40:1", "1:20", "two", "2:1 dB", "0:1"}},
        {"percent",
         "percent",
         "0",
         "100",
         "50",
         {{"50", "50.0"}, {"50 %", "50.0"}, {"12.5%", "12.5"}, {"100.0", "100.0"}, {"0", "0.0"}},
         {"101", "-1", "50 %%", "half"}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        CAudioExtParam* p = hostParam(kind.name, kind.converter, kind.min, kind.max, kind.def);
        for (const auto& [typed, shown] : kind.taken) {
            // Starts outside 0 to 1, so a call that reports success without writing v fails the
            // range checks.
            double v = -1.0;
            ASSERT_TRUE(p->hostValueOfText(CString(typed), v)) << "'" << typed << "'";
            EXPECT_GE(v, 0.0) << typed;
            EXPECT_LE(v, 1.0) << typed;
            // Only the host value is handed on, so the display below is produced from the number
            // and cannot echo the typed text: "-3 dB" comes back as "-3.0".
            p->setHostValue(v);
            EXPECT_EQ(text(p->getDisplayText()), shown) << "'" << typed << "'";
        }
        // The value left by the last accepted text, which the refused ones must not disturb.
        const double before = p->lastHostValue();
        for (const char* typed : kind.refused) {
            // No host value can be -7, so finding it unchanged proves that a refusal leaves the
            // output alone.
            double v = -7.0;
            EXPECT_FALSE(p->hostValueOfText(CString(typed), v)) << "'" << typed << "'";
            EXPECT_EQ(v, -7.0) << "'" << typed << "'";
        }
        // Exact equality is right here, as no refused text may have stored anything.
        EXPECT_EQ(p->lastHostValue(), before);
    }
}

} // namespace
} // namespace brm::c_audio_ext_param_text_test
