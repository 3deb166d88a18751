// The product document's knob: the composite "knob" template with its
// companions as the knob finds them, its colour names from the document's
// swatch, the hover commands, the multi-change popup template and the
// scale label template.
#include "App/AppStartup.h"
#include "Core/Application/CApplication.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/StreamTestHelpers.h"
#include "Platform/Dispatcher.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Pictures/CFrame.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::knob_document_test {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;
using test::text;

// Fixture for tests on a live editor document. SetUp starts the library, loads the editor
// document, resolves its "ui" object and puts a 300 by 200 root view under it; the tests then
// build knobs there from templates and read the resulting tree back.
class KnobDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // The fixture releases this tree itself in TearDown. `ui` and `root` point into the same tree,
    // so they go with it and must not be released separately.
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CObject* root = nullptr;

    void SetUp() override {
        // A fatal assertion inside a helper returns from that helper alone. The wrapper makes
        // SetUp stop as well, before it loads a document into a library that did not start.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-knob-doc-XXXXXX"));
        CError e = library.loadEditorDocument(editor);
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        ui = editor->resolvePath("ui");
        ASSERT_NE(ui, nullptr);
        // Work queued by the load runs here, before the root view is made on top of it.
        platform::Dispatcher::current().pump();
        root = make(ui, "ui:view", "root", false,
                    {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "300"}, {"height", "200"}});
        ASSERT_NE(root, nullptr);
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so `editor` may still be
    // null. The object tree goes first, while the library is still running.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
    }

    // Creates one child with the given attributes, either from a template or as a plain tag. An
    // error is reported with the tag but does not end the test, and `made` starts out null, so
    // callers check the result before they use it.
    CObject* make(CObject* parent, const char* tag, const char* name, bool fromTemplate,
                  const std::vector<std::pair<const char*, const char*>>& attributes = {}) {
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        CObject* made = nullptr;
        const Lines error = takeLines(parent->createChild(made, CString(tag), CString(name), fromTemplate, &list));
        EXPECT_EQ(error, Lines{}) << tag;
        return made;
    }
};

TEST_F(KnobDocumentTest, TheCompositeKnobHoldsItsCompanionsAndColours) {
    CObject* composite = make(root, "knob", "gain", true, {{"color-index", "1"}});
    ASSERT_NE(composite, nullptr);
    auto* knob = dynamic_cast<CKnob*>(composite->findChild("knob-base"));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->controller(), dynamic_cast<CUIParamController*>(knob->findChild("ui-param-controller")));
    // The comparison above would also hold for two nulls, a controller not found and a child not
    // there. This line rules that out; the labels below get the same pair of checks.
    EXPECT_NE(knob->controller(), nullptr);
    EXPECT_NE(knob->uiParam(), nullptr);
    EXPECT_EQ(knob->knobLabels().getOrNull(), dynamic_cast<CKnobLabels*>(knob->findChild("knob-labels")));
    EXPECT_NE(knob->knobLabels().getOrNull(), nullptr);
    EXPECT_DOUBLE_EQ(knob->centerY(), 0.45);
    EXPECT_DOUBLE_EQ(knob->zoneStart(), 0.89);
    EXPECT_DOUBLE_EQ(knob->zoneEnd(), 0.60);
    // The attribute was given to the composite, yet it is read from the inner "knob-base", so the
    // template has to hand it down.
    EXPECT_EQ(knob->colorIndex(), 1);
    EXPECT_TRUE(knob->getBoolAttr("is-intercepting"));
    // Colour names: the view's own, "Indicator", "/" + the swatch's entry 1.
    const CViewColorTable* table = knob->colorRecord();
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->colorNames.count(), 3);
    EXPECT_EQ(text(*table->colorNames[0]), "");
    EXPECT_EQ(text(*table->colorNames[1]), "Indicator");
    // Swatch entries count from 0 and their names from 1, so colour index 1 gives "Custom2".
    EXPECT_EQ(text(*table->colorNames[2]), "/Custom2");
    // The strip: 85 frames in the unnamed range.
    ASSERT_NE(knob->imageSet(), nullptr);
    // Unbound parameter: inactive, so the knob looks disabled.
    EXPECT_TRUE(knob->isDisabled());
    // The scale list of the labels.
    auto* scale = dynamic_cast<CValueList*>(knob->knobLabels().getOrNull()->findChild("scale"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(text(scale->getAttr("mode")), "audio-min-max");
    EXPECT_EQ(scale->getIntAttr("value-count"), 7);
    // Entering and leaving the composite set and unset "hover" on the knob.
    auto* view = dynamic_cast<CView*>(composite);
    ASSERT_NE(view, nullptr);
    // The events run on the composite while the state is read from the knob inside it, which shows
    // that the template's commands carry "hover" across.
    EXPECT_EQ(takeLines(view->runEventNoArgs(CString("mouse-enter"))), Lines{});
    EXPECT_TRUE(knob->isStateActive(CString("hover")));
    EXPECT_EQ(takeLines(view->runEventNoArgs(CString("mouse-exit"))), Lines{});
    EXPECT_FALSE(knob->isStateActive(CString("hover")));
}

TEST_F(KnobDocumentTest, ThePopupAndItsItemsComeFromTheirTemplates) {
    CObject* composite = make(root, "knob", "gain", true);
    auto* knob = dynamic_cast<CKnob*>(composite->findChild("knob-base"));
    ASSERT_NE(knob, nullptr);
    // The popup is made as a child of the knob under the expected name. The knob is not told about
    // it by the test; `multiChangeView` has to find it.
    auto* popup = dynamic_cast<CFrame*>(make(knob, "knob-multichange", "knob-multichange", true));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(knob->multiChangeView().getOrNull(), popup);
    ASSERT_NE(popup->findChild("items"), nullptr);
    // The popup names the template for its items, and the next statement uses that same tag to put
    // an item under "items".
    EXPECT_EQ(text(popup->getAttr("multichange-item-tag")), "ui:knob-multichange-item");
    CObject* item = make(popup->findChild("items"), "ui:knob-multichange-item", "item", true);
    ASSERT_NE(dynamic_cast<CView*>(item), nullptr);
    EXPECT_EQ(takeLines(item->setAttr(CString("group-name"), CString("Main"), true)), Lines{});
    EXPECT_EQ(takeLines(item->setAttr(CString("value"), CString("-3.0 dB"), true)), Lines{});
    // Queued work runs before the titles of the item's children are read.
    platform::Dispatcher::current().pump();
    EXPECT_EQ(text(item->getAttr("group-name")), "Main");
    // The text was set as an attribute of the item. It must turn up as the title of the child with
    // the same name, since that is the view that shows it.
    EXPECT_EQ(text(item->findChild("group-name")->getAttr("title")), "Main");
    EXPECT_EQ(text(item->findChild("value")->getAttr("title")), "-3.0 dB");
    auto* label = dynamic_cast<CTextView*>(make(knob, "ui:knob-labels-label", "label", true));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->getBoolAttr("is-read-only"));
}

TEST_F(KnobDocumentTest, TheSwatchNumbersTheEightItemColours) {
    // Lookup is by zero-based index and the names count from one: index 0 gives "Custom1" and
    // index 7 gives "Custom8".
    auto* swatch = dynamic_cast<CColorSwatch*>(ui->resolvePath("ui.color-swatch"));
    ASSERT_NE(swatch, nullptr);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(text(swatch->findColorName(i)), "Custom" + std::to_string(i + 1));
}

TEST_F(KnobDocumentTest, TheValueFieldIsAReadOutOfTheKnobsParameterEditedThroughTheEditBox) {
    // Written inside the template, the field must still be a read-out view
    // bound to the composite's bridge and element (a tag nested in a
    // template never takes a template of its own).
    CObject* composite = make(root, "knob", "out", true, {{"bridge", "ui.outgain-bridge"}, {"element", "0"}});
    ASSERT_NE(composite, nullptr);
    auto* field = dynamic_cast<CReadOut*>(composite->findChild("readout"));
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field->uiParam(), nullptr);
    // Unlike the knob, the field has a parameter but no controller. Its text is read-only, and the
    // attributes checked below name a popup and a single click as the way to edit it.
    EXPECT_EQ(field->controller(), nullptr);
    EXPECT_TRUE(field->wrapper()->isReadOnly);
    EXPECT_TRUE(field->getBoolAttr(CString("is-editbox-on-singleclick")));
    EXPECT_EQ(text(field->getAttr(CString("editbox-popup-tag"))), "ui:editbox-popup");
    EXPECT_EQ(text(field->getAttr(CString("accept-chars"))), "0123456789.,-");
}

} // namespace
} // namespace brm::knob_document_test
