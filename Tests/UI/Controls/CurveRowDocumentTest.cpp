// The product's main window joined to a running plug-in core (Offscreen
// window system, in-process message link): the curve row above the graph
// binds every companion it names, titles its buttons from the core's nine
// envelopes, and a click makes the main envelope editor edit the chosen
// envelope as one undo step of the audio side, which an undo there reverses.
#include "UI/Controls/Selectors/CSelectorEQCurve.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/StreamTestHelpers.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include "../LiveEditorSupport.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brm::curve_row_document_test {
namespace {

using Lines = std::vector<std::string>;
using test::errorLines;
using test::text;

constexpr const char* kRow = "ui.main.graph-area.eq-parametric.curve-row";
constexpr const char* kSurface =
    "ui.main.graph-area.eq-parametric.main-container.control-surface-container.control-surface";

class CurveRowDocumentTest : public test::LiveMainWindowTest {
public:
    std::string attr(const std::string& path, const char* name) {
        CObject* o = object<CObject>(path);
        return o ? text(o->getAttr(CString(name))) : "<none>";
    }
    Lines menu() {
        Lines out;
        std::string path(kRow); // appended in place: GCC 12 misreads the temporary's concatenation
        path += ".underlay.underlay-selector.dropdown-menu-list";
        if (auto* list = object<CValueList>(path))
            for (int32_t i = 0; i < list->values().count(); ++i)
                out.push_back(text(*list->values()[i]));
        return out;
    }
    Lines history() {
        CStringPtrArray labels;
        uint32_t position = 0;
        core->interfaceBase()->getHistory(labels, position);
        Lines out;
        for (int32_t i = 1; i <= int32_t(position) && i < labels.count(); ++i)
            out.push_back(text(*labels.at(i)));
        return out;
    }
};

TEST_F(CurveRowDocumentTest, AClickMakesTheEditorEditTheChosenEnvelopeAndAnUndoTakesItBack) {
    auto* s = object<CSelectorEQCurve>(std::string(kRow) + ".curve-selector");
    ASSERT_NE(s, nullptr);
    for (const char* a : {"special-controls", "target-control-surface", "target-groupsel-underlay",
                          "target-min-max-gain", "target-label-units-x", "target-label-units-y", "target-ruler-gain",
                          "target-ui-param", "target-ui-param-underlay", "underlay-selector"})
        EXPECT_NE(s->companion(a), nullptr) << a;
    const Lines titles = {"Threshold",   "Ratio",        "Range",   "Attack",     "Release",
                          "Chn linking", "Side chn mix", "Panning", "Output gain"};
    ASSERT_EQ(s->buttonCount(), 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(text(s->buttonAt(i)->getAttr(CString("title"))), titles[size_t(i)]);
    // The core's default: the threshold of the first group ("1;1"); the
    // default routing makes four active groups.
    EXPECT_EQ(s->activeIndex(), 0);
    EXPECT_EQ(attr(std::string(kSurface) + ".group1.ui-param-xy", "bridge"), "ui.env-threshold-bridge");
    Lines entries = menu();
    ASSERT_EQ(entries.size(), 40u);
    EXPECT_EQ(entries[0], "---");
    EXPECT_EQ(entries[1], "[N/A]1: Threshold;1");
    EXPECT_EQ(entries[4], "1: Attack;4");
    EXPECT_EQ(entries[10], "[IMG=is.button#HR:Action]");
    EXPECT_EQ(entries[11], "2: Threshold;33");
    EXPECT_EQ(entries[39], "4: Output gain;105");

    // The left button goes up over the fourth button.
    const Lines before = history();
    CAttrList args;
    CError e = s->buttonAt(3)->runEvent(CString("mouse-release"), &args);
    EXPECT_EQ(e, nullptr) << errorLines(e)[0];
    e.drop();
    platform::Dispatcher::current().pump();
    EXPECT_EQ(s->activeIndex(), 3);
    EXPECT_EQ(attr(std::string(kSurface) + ".group1.ui-param-xy", "bridge"), "ui.env-attack-bridge");
    EXPECT_EQ(attr(std::string(kRow) + ".units.units-x", "title"), "Hz");
    EXPECT_EQ(attr(std::string(kRow) + ".units.units-y", "title"), "ms");
    double value[4] = {0, 0, 0, 0};
    object<CParamBridgeAudio>("ui.selected-curve-bridge")->getPlainValues(0, 0, value);
    EXPECT_EQ(value[0], 4.0);
    const Lines after = history();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(menu()[4], "[N/A]1: Attack;4");

    // An undo on the audio side: the row follows once the client's queue
    // is pumped.
    CAudioInterfaceBase* base = core->interfaceBase();
    base->setHistoryPos(int32_t(after.size()) - 1, true);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(s->activeIndex(), 0);
    EXPECT_EQ(attr(std::string(kSurface) + ".group1.ui-param-xy", "bridge"), "ui.env-threshold-bridge");
    EXPECT_EQ(attr(std::string(kRow) + ".units.units-y", "title"), "dB");

    // Nothing of the row went to the debug log.
    for (int32_t i = 0; i < log.count(); ++i)
        EXPECT_EQ(text(log.line(i)).find("CSelectorEQCurve"), std::string::npos) << text(log.line(i));
}

TEST_F(CurveRowDocumentTest, CopyToAndResetWorkOnTheEditedEnvelope) {
    auto* s = object<CSelectorEQCurve>(std::string(kRow) + ".curve-selector");
    ASSERT_NE(s, nullptr);
    CAttrList args;
    CError e = s->buttonAt(3)->runEvent(CString("mouse-release"), &args);
    EXPECT_EQ(e, nullptr) << errorLines(e)[0];
    e.drop();
    platform::Dispatcher::current().pump();
    ASSERT_EQ(s->activeIndex(), 3);

    // The attack envelope of group 0 moved off its default (10 ms).
    auto* attack = object<CParamBridgeAudio>("ui.env-attack-bridge");
    ASSERT_NE(attack, nullptr);
    const double moved[4] = {20.0, 0.05, 0.0, 0.0};
    attack->setPlainValue(0, 0, moved);
    platform::Dispatcher::current().pump();
    double value[4] = {0, 0, 0, 0};
    attack->getPlainValues(0, 0, value);
    ASSERT_DOUBLE_EQ(value[1], 0.05);

    // "Copy to": the pop-up's second entry ("2;2") copies the edited
    // envelope into group index 1.
    CAttrList choice;
    choice.setInt(CString("index"), 1);
    e = object<CObject>(std::string(kRow) + ".copy-to")->runEvent(CString("popup-result"), &choice);
    EXPECT_EQ(e, nullptr) << errorLines(e)[0];
    e.drop();
    platform::Dispatcher::current().pump();
    double copied[4] = {0, 0, 0, 0};
    attack->getPlainValues(1, 0, copied);
    EXPECT_DOUBLE_EQ(copied[1], 0.05);

    // The row's "Reset" button: the editor's "reset" with the curve's title
    // and the current group.
    e = object<CObject>(std::string(kRow) + ".reset")->runEvent(CString("mouse-release"), &args);
    EXPECT_EQ(e, nullptr) << errorLines(e)[0];
    e.drop();
    platform::Dispatcher::current().pump();
    attack->getPlainValues(0, 0, value);
    EXPECT_DOUBLE_EQ(value[1], 0.01);
    const Lines steps = history();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "Attack (1) reset");
}

} // namespace
} // namespace brm::curve_row_document_test
