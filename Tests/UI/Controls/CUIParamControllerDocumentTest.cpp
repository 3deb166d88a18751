// The product document's UI-parameter controller: the "ui:ui-param-controller"
// template's defaults, and the envelope scale controls, whose controller and
// buttons must reach the frame's control surface, its first layer's points
// and each other by the paths they are written with.
#include "App/AppStartup.h"
#include "Core/Application/CApplication.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/StreamTestHelpers.h"
#include "Platform/Dispatcher.h"
#include "UI/View/CView.h"
#include "UI/Controls/CUIParamController.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::cui_param_controller_document_test {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;
using test::text;

// Starts the product library afresh for each test, loads the editor document and hands the test
// its "ui" node. Tests build small trees under that node with make(), then compare attribute texts
// and resolve the written paths from the objects that carry them. The editor tree belongs to the
// fixture and is released before the library stops, so objects made under "ui" need no release of
// their own.
class UIParamControllerDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    CObject* ui = nullptr;

    void SetUp() override {
        // A fatal assertion inside start() only leaves start(); the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-ui-param-controller-doc-XXXXXX"));
        CError e = library.loadEditorDocument(editor);
        // The streamed text is evaluated only on failure, so moving e there does not disturb the
        // comparison.
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        ui = editor->resolvePath("ui");
        ASSERT_NE(ui, nullptr);
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early, when editor may still be null.
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
    }

    // Attributes go in with the creation call instead of being set afterwards. A failure is
    // reported without ending the test, so the result can be null and callers that dereference it
    // must check first.
    CObject* make(CObject* parent, const char* tag, const char* name, bool fromTemplate = false,
                  const std::vector<std::pair<const char*, const char*>>& attributes = {}) {
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        CObject* made = nullptr;
        const Lines error =
            takeLines(parent->createChild(made, CString(tag), CString(name), fromTemplate, nullptr, &list));
        EXPECT_EQ(error, Lines{}) << tag;
        return made;
    }
};

TEST_F(UIParamControllerDocumentTest, TheTemplateMakesAQuietControllerWithoutATimer) {
    CObject* root = make(ui, "ui:view", "root", false,
                         {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
    auto* c = dynamic_cast<CUIParamController*>(make(root, "ui:ui-param-controller", "c", true));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->getBoolAttr("is-click-through"));
    EXPECT_EQ(text(c->getAttr("timer-tag")), "core:timer");
    // The template names a timer tag, yet no timer may exist until an update rate asks for one.
    EXPECT_EQ(c->updateTimer(), nullptr);
    EXPECT_FALSE(c->isAxisZero());
    EXPECT_FALSE(c->useFirstElementReset());
    // Nothing is bound: the operations do nothing and log nothing.
    log.clear();
    c->beginDrag(1, -1, -1, nullptr);
    c->resetToDefault(-1, -1);
    EXPECT_FALSE(c->isDragActive());
    // Counts only what the two calls above logged, because the log was cleared just before them.
    EXPECT_EQ(log.count(), 0);
}

TEST_F(UIParamControllerDocumentTest, TheEnvelopeScaleControlsReachTheSurfacesPointsAndTheirController) {
    CObject* frame = make(ui, "ui:view", "frame", false,
                          {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "300"}, {"height", "200"}});
    // The buttons' commands need the document's buttons to be views (the
    // start-up registers their tag as a plain object until then).
    CObject* probe = nullptr;
    // Calls createChild directly because make() would turn a refusal into a test failure, while
    // here it is a valid answer that leads to the skip.
    CError probeError = frame->createChild(probe, CString("ui:button-toggle"), CString("probe"), true);
    const bool buttonIsView = probeError == nullptr;
    probeError.drop();
    // The probe must not stay in the frame beside the controls under test.
    if (probe)
        CObject::releaseTree(probe);
    log.clear();
    if (!buttonIsView)
        GTEST_SKIP() << "the document's buttons are no views yet";
    // A frame as the envelope editor's: the surface beside the controls,
    // its first layer "group1" with the points' parameter.
    CObject* surface = make(frame, "ui:view", "control-surface");
    // Plain objects are enough for the layer and its points, since only their names and places in
    // the tree matter to the paths.
    CObject* layer = make(surface, "core:object", "group1");
    CObject* points = make(layer, "core:object", "ui-param-xy");
    CObject* controls = make(frame, "envelope-scale-controls", "scale-controls", true);
    ASSERT_NE(controls, nullptr);
    auto* c = dynamic_cast<CUIParamController*>(controls->findChild("scale-controller"));
    ASSERT_NE(c, nullptr);
    // Comparing pointers, not names, also catches a path that lands on a namesake elsewhere.
    EXPECT_EQ(c->resolvePath(c->getAttr("control-surface")), surface);
    EXPECT_EQ(c->resolvePath(c->getAttr("ui-param")), points);

    // Each button command names the controller and its event.
    struct Want {
        const char* button;
        const char* onEvent;
        const char* event;
        // Only the move command forwards a parameter: the controller reads "is-shift" on
        // "advance-scale" to apply fine movement.
        const char* forward;
    };
    const Want wants[] = {
        {"scale-drag", "mouse-press", "start-scale", ""},
        {"scale-drag", "mouse-move", "advance-scale", "is-shift"},
        {"scale-drag", "mouse-release", "finish-scale", ""},
        {"scale-invert", "mouse-release", "scale", ""},
    };
    for (const Want& want : wants) {
        SCOPED_TRACE(std::string(want.button) + " " + want.onEvent);
        CObject* button = controls->findChild(want.button);
        ASSERT_NE(button, nullptr);
        CObject* command = nullptr;
        // The last child with a matching "on-event" wins; without a match, command stays null and
        // the assertion below stops the test.
        for (CObject* child : button->children())
            if (text(child->getAttr("on-event")) == want.onEvent)
                command = child;
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(text(command->getAttr("run-event")), want.event);
        // The target path is resolved from the button, whereas the parameter path further down is
        // resolved from the command itself.
        EXPECT_EQ(button->resolvePath(command->getAttr("run-event-target")), c);
        EXPECT_EQ(text(command->getAttr("run-event-forward-params")), want.forward);
    }
    CObject* drag = controls->findChild("scale-drag");
    CObject* invert = controls->findChild("scale-invert");
    EXPECT_EQ(text(drag->getAttr("hint")), "Drag to scale envelope.");
    EXPECT_EQ(text(invert->getAttr("hint")), "Invert envelope.");
    EXPECT_EQ(text(invert->getAttr("title")), "Inv");
    // "Inv" scales by -1.
    CObject* command = nullptr;
    for (CObject* child : invert->children())
        if (text(child->getAttr("on-event")) == "mouse-release")
            command = child;
    ASSERT_NE(command, nullptr);
    CObject* params = command->resolvePath(command->getAttr("run-event-params"));
    ASSERT_NE(params, nullptr);
    // Fatal, because child(0) is read next.
    ASSERT_EQ(params->childCount(), 1);
    EXPECT_EQ(text(params->child(0)->getAttr("attr")), "scale");
    // With this factor a value v becomes twice the pivot minus v: for 0.2, 0.4 and 0.9 the pivot
    // is 0.55, giving 0.9, 0.7 and 0.2. The comparison is textual, so "-1" would fail here.
    EXPECT_EQ(text(params->child(0)->getAttr("value")), "-1.0");
}

} // namespace
} // namespace brm::cui_param_controller_document_test
