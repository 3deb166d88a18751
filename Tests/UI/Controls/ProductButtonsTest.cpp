// The interface document's buttons and channel-group controls in the main
// window, driven by input the
// Offscreen window layer delivers through the window's mouse dispatch: the
// A/B and copy buttons of the button row, a toggle and a check box made
// from the document's templates. The check box switches the minimal layout,
// which hides the A/B and copy buttons. Joined to a running plug-in core,
// the group row, the group label, the minimal drop-down and the meters'
// lists follow the core's groups and channels.
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Pictures/CGroupLabel.h"
#include "UI/Controls/Selectors/CSelectorGroup.h"
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"

#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSharedAttribute.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Params/CValueList.h"
#include "UI/Lists/CValueListAudio.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"

#include "../LiveEditorSupport.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace product_buttons_test {
namespace {

using namespace brm;
using test::errorLines;

class ProductButtonsTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* product = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1040});
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-product-buttons-XXXXXX"));
        CError e = library.loadEditorDocument(product);
        ASSERT_NE(product, nullptr) << errorLines(e)[0];
        e.drop();
        CObject* ui = product->resolvePath(CString("ui"));
        // The size the window resizer would bring from the plug-in's
        // "main-window-size" (no audio side here).
        CAttrList size;
        size.setText(CString("width"), CString("800"));
        size.setText(CString("height"), CString("600"));
        CObject* made = nullptr;
        e = ui->createChild(made, CString("main-window"), CString("main"), true, nullptr, &size);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        platform::Dispatcher::current().pump();
        ASSERT_NE(window(), nullptr);
        ASSERT_NE(window()->windowHandle, 0u);
    }
    void TearDown() override {
        if (product)
            CObject::releaseTree(product);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(product->resolvePath(CString(path.c_str())));
    }
    CWindowRenderer* window() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    std::string text(CObject* o, const char* name) { return test::narrow(o->getAttr(CString(name))); }

    /// A button made from a document template in the button row, laid out.
    CButton* make(const char* tag, const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
        CObject* row = product->resolvePath(CString("ui.main.button-row"));
        CAttrList list;
        for (const auto& [k, v] : attrs)
            list.setText(CString(k), CString(v));
        list.setText(CString("placement"), CString("left"));
        list.setText(CString("width"), CString("60"));
        CObject* made = nullptr;
        CError e = row->createChild(made, CString(tag), CString(name), true, &list, nullptr);
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        auto* root = object<CView>("ui.main");
        e = root->updateArea();
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        return dynamic_cast<CButton*>(made);
    }

    /// A left click at the centre of the view, through the window.
    void click(CView* view) {
        const CAreaRect& r = view->area()->totalRect();
        platform::Rect w;
        ASSERT_TRUE(windows.windowRect(window()->windowHandle, w));
        windows.movePointer(int32_t(w.x + r.x + r.width / 2), int32_t(w.y + r.y + r.height / 2));
        windows.pressButton(platform::MouseButton::Left);
        windows.releaseButton(platform::MouseButton::Left);
        windows.pump();
        platform::Dispatcher::current().pump();
    }
};

TEST_F(ProductButtonsTest, TheButtonRowHoldsTheABAndCopyButtons) {
    auto* ab = object<CButtonAB>("ui.main.button-row.ab");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(text(ab, "hint"), "Swap between plug-in's A and B states.");
    EXPECT_EQ(text(ab, "copy-button-path"), "^copy");
    EXPECT_EQ(text(ab, "image-set"), "shared::is.buttonab");
    EXPECT_TRUE(ab->getBoolAttr(CString("is-picture")));
    EXPECT_NE(object<CObject>("ui.main.button-row.ab.ui-param-ab-state"), nullptr);
    for (const auto& [path, title] :
         {std::pair{"ui.main.button-row.ab.labels.a", "[B]A[/B]"}, std::pair{"ui.main.button-row.ab.labels.b", "B"}}) {
        auto* label = object<CView>(path);
        ASSERT_NE(label, nullptr) << path;
        EXPECT_EQ(text(label, "title"), title) << path;
    }
    EXPECT_EQ(text(object<CView>("ui.main.button-row.ab.labels"), "inner-border"), "BR1");
    // The picture's image: the A face of the image set is in the range "".
    const CAreaRect& r = ab->area()->totalRect();
    EXPECT_GT(r.width, 0.0);
    EXPECT_GT(r.height, 0.0);

    auto* copy = object<CButton>("ui.main.button-row.copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(dynamic_cast<CButtonAB*>(copy), nullptr);
    EXPECT_EQ(text(copy, "title"), "A[IMG=is.button#ArrowRight:Action]B");
    EXPECT_EQ(text(copy, "hint"), "Copy plug-in's current state to an opposite state.");
    // The state "b-state" the A/B button sets on it shows the other direction.
    ASSERT_EQ(copy->setState(CString("b-state"), true), nullptr);
    EXPECT_EQ(text(copy, "title"), "B[IMG=is.button#ArrowRight:Action]A");
    ASSERT_EQ(copy->unsetState(CString("b-state"), true), nullptr);
    EXPECT_EQ(text(copy, "title"), "A[IMG=is.button#ArrowRight:Action]B");
}

TEST_F(ProductButtonsTest, AToggleFromTheTemplateSwitchesOnEachClick) {
    CButton* toggle = make("ui:button-toggle", "toggle", {{"title", "Solo"}});
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->getBoolAttr(CString("is-active")));
    EXPECT_EQ(text(object<CView>("ui.main.button-row.toggle.label"), "title"), "Solo");
    for (bool expected : {true, false, true}) {
        ASSERT_NO_FATAL_FAILURE(click(toggle));
        EXPECT_EQ(toggle->getBoolAttr(CString("is-active")), expected);
    }
    EXPECT_TRUE(toggle->isStateActive(CString("active")));
}

TEST_F(ProductButtonsTest, ACheckBoxOverTheMinimalLayoutHidesTheABAndCopyButtons) {
    CButton* check = make("ui:button-checkbox", "check",
                          {{"title", "Minimal"}, {"shared-attribute", "ui.local-data.ui-min-infrastructure"}});
    ASSERT_NE(check, nullptr);
    auto* ab = object<CView>("ui.main.button-row.ab");
    auto* copy = object<CView>("ui.main.button-row.copy");
    ASSERT_NE(ab, nullptr);
    EXPECT_FALSE(ab->getBoolAttr(CString("is-hidden")));
    CObject* shared = product->resolvePath(CString("ui.local-data.ui-min-infrastructure"));
    ASSERT_NE(shared, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(check));
    EXPECT_TRUE(shared->getBoolAttr(CString("min-infrastructure")));
    EXPECT_TRUE(ab->getBoolAttr(CString("is-hidden")));
    EXPECT_TRUE(copy->getBoolAttr(CString("is-hidden")));
    ASSERT_NO_FATAL_FAILURE(click(check));
    EXPECT_FALSE(ab->getBoolAttr(CString("is-hidden")));
    EXPECT_FALSE(copy->getBoolAttr(CString("is-hidden")));
}

// A press on a drop-down of three entries opens a real window of the
// document through the window opener (the error message window stands in
// for the pop-up list, whose template cannot be built yet: its window object
// lacks the "deactivate-timer" a pop-up window needs): the button turns
// active and is not left pushed. (Only a pop-up window reports its closing
// back as "popup-closed"; that step has its own test with a recording
// opener.)
TEST_F(ProductButtonsTest, APressOnADropDownOpensARealPopUp) {
    CObject* ui = product->resolvePath(CString("ui"));
    CValueList* list = nullptr;
    CError e = ui->createChild(list, CString("ui:value-list-manual"), CString("drop-list"), true, nullptr, nullptr);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    CStringPtrArray entries;
    for (const char* t : {"One", "Two", "Three"})
        entries.add(CString(t));
    ASSERT_EQ(list->setValues(entries), nullptr);
    CButton* b = make("ui:button", "drop", {{"title", "Pick"}, {"item-list", "ui.drop-list"}});
    ASSERT_NE(b, nullptr);
    // The press check of the drop-down, with a pop-up template.
    CAttrList params;
    params.setText(CString("popup-tag"), CString("ui:win-error-message"));
    CObject* made = nullptr;
    e = b->createChild(made, CString("ui:run-event-params"), CString("press-params"), true, &params, nullptr);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    CAttrList command;
    command.setText(CString("on-event"), CString("mouse-press"));
    command.setText(CString("run-event"), CString("popup-toggle-check-press"));
    command.setText(CString("run-event-params"), CString("^press-params"));
    e = b->createChild(made, CString("ui:view-command"), CString("press"), true, &command, nullptr);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];

    ASSERT_NO_FATAL_FAILURE(click(b));
    ASSERT_FALSE(b->openedWindowName().isEmpty()) << "a pop-up opened";
    CObject* popup = product->resolvePath(b->openedWindowName());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(b->getBoolAttr(CString("is-active")));
    EXPECT_FALSE(b->isStateActive(CString("pushed")));

    // Its close button closes it.
    const std::string root = test::narrow(popup->parent()->fullName());
    auto* close = object<CView>(root + ".content.close");
    ASSERT_NE(close, nullptr);
    CAttrList none;
    e = close->runEvent(CString("mouse-release"), &none);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    platform::Dispatcher::current().pump();
    windows.pump();
    EXPECT_EQ(object<CObject>(root), nullptr) << "closed";
}

// The bottom frame's group controls and the button row's minimal selector:
// each layout shows one of the two.
TEST_F(ProductButtonsTest, TheGroupControlsOfBothLayouts) {
    auto* frame = object<CView>("ui.main.bottom-frame");
    ASSERT_NE(frame, nullptr);
    auto* row = object<CSelectorGroup>("ui.main.bottom-frame.selector-group");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(row, "button-tag"), "ui:button-groupsel");
    EXPECT_EQ(text(row, "group-selector"), "ui.groupsel");
    EXPECT_EQ(text(object<CView>("ui.main.bottom-frame.label-view.label"), "title"), "Group");
    auto* label = object<CGroupLabel>("ui.main.bottom-frame.group-label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(text(label, "hint"), "List of input channels routed to the selected channel group.");
    for (const char* arrow : {"auto-scroll-arrow-left", "auto-scroll-arrow-right"})
        EXPECT_NE(object<CView>(std::string("ui.main.bottom-frame.group-label.") + arrow), nullptr) << arrow;
    for (const char* button : {"reset", "copy-to"})
        EXPECT_NE(object<CButton>(std::string("ui.main.bottom-frame.") + button), nullptr) << button;
    auto* minimal = object<CSelectorGroupMinimal>("ui.main.button-row.group-selector-minimal");
    ASSERT_NE(minimal, nullptr);
    EXPECT_NE(object<CControlArray>("ui.main.button-row.group-selector-minimal.value-selector"), nullptr);

    EXPECT_FALSE(frame->getBoolAttr(CString("is-hidden")));
    EXPECT_TRUE(minimal->getBoolAttr(CString("is-hidden")));
    CObject* shared = product->resolvePath(CString("ui.local-data.ui-min-infrastructure"));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(dynamic_cast<CSharedAttribute*>(shared)->save(CString("true")), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_TRUE(frame->getBoolAttr(CString("is-hidden")));
    EXPECT_FALSE(minimal->getBoolAttr(CString("is-hidden")));
}

} // namespace

namespace {

// The main window joined to a running plug-in core with its default
// routing (input L feeds channel A of group 0).
class LiveGroupControlsTest : public test::LiveMainWindowTest {
public:
    std::string text(CObject* o, const char* name) { return test::narrow(o->getAttr(CString(name))); }
    std::vector<std::string> values(const char* path) {
        std::vector<std::string> out;
        if (auto* list = object<CValueList>(path))
            for (int32_t i = 0; i < list->values().count(); ++i)
                out.push_back(test::narrow(*list->values()[i]));
        return out;
    }
};

TEST_F(LiveGroupControlsTest, TheGroupControlsListTheCoresGroupsAndChannels) {
    // The row, the "Copy to" choices and the minimal drop-down list the same
    // active groups, each "label;n".
    const std::vector<std::string> groups = values("ui.main.bottom-frame.selector-titles");
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0], "1;1");
    EXPECT_EQ(values("ui.main.button-row.group-selector-minimal.audio-group-list"), groups);
    auto* row = object<CSelectorGroup>("ui.main.bottom-frame.selector-group");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->buttonCount(), int32_t(groups.size()));
    EXPECT_EQ(text(row->buttons()[0], "title"), "1");
    EXPECT_EQ(CSelectorGroup::groupOfButton(row->buttons()[0]), 0);

    // The label and the minimal selector's hint name the current group's
    // channels: input L feeds channel A of group 0.
    const std::vector<std::string> channels = values("ui.main.bottom-frame.group-label.audio-routing-labels");
    EXPECT_EQ(channels, (std::vector<std::string>{"L[SUP]A[/SUP]"}));
    EXPECT_EQ(values("ui.main.button-row.group-selector-minimal.audio-channel-list"), channels);
    EXPECT_EQ(text(object<CView>("ui.main.bottom-frame.group-label"), "title"), "L[SUP]A[/SUP]");
    EXPECT_EQ(text(object<CView>("ui.main.button-row.group-selector-minimal"), "hint"),
              "Channel group selector. Channels in the current group: L[SUP]A[/SUP]");

    // The meters: the output meter's channel letters, and the group of each
    // channel for every listener (only channel A is fed).
    EXPECT_EQ(values("ui.main.main-container.level-meter.audio-channels-list"), (std::vector<std::string>{"A"}));
    const std::vector<std::string> perChannel = values("ui.main.io-diff.level-meter.listener.group-per-channel-values");
    ASSERT_FALSE(perChannel.empty());
    EXPECT_EQ(perChannel[0], "0");
    for (size_t c = 1; c < perChannel.size(); ++c)
        EXPECT_EQ(perChannel[c], "-1") << c;
    EXPECT_EQ(values("ui.main.main-container.level-meter.listener.group-per-channel-values"), perChannel);

    // "Show all channels" reaches the label's list through the converter.
    auto* show = object<CParamBridgeAudio>("ui.show-all-channels-bridge");
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->isConnected());
    const double on[4] = {1.0};
    show->setPlainValue(0, 0, on);
    platform::Dispatcher::current().pump();
    EXPECT_TRUE(object<CObject>("ui.main.bottom-frame.group-label.audio-routing-labels")
                    ->getBoolAttr(CString("routing-label-show-all-groups")));
}

} // namespace
} // namespace product_buttons_test
