#pragma once
// The selector tests' fixture: the document "SelectorDoc.xml" loaded under
// a fresh library with private stores; a test-only concrete selector
// ("test:selector") that records its setActiveButton calls, and a button
// ("test:fail-button") whose init fails for the title "boom". Selectors
// are made under the document's root view from its templates, with
// attributes over the template's values.
#include "App/AppStartup.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/Dispatcher.h"
#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CView.h"

#include "../../ProductLibraryFixture.h"
#include "../../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::test {

/// A concrete selector that records each setActiveButton call.
struct RecordingSelector : CSelector {
    std::vector<std::pair<int32_t, bool>> calls;
    CError setActiveButton(int32_t index, bool byUser) override {
        calls.emplace_back(index, byUser);
        return CSelector::setActiveButton(index, byUser);
    }
    static void registerEvents(CObjectClassRecord* record) {
        CView::registerEvents(record);
        CSelector::registerSelectorEvents(record);
    }
    /// The user's selections recorded.
    std::vector<int32_t> userCalls() const {
        std::vector<int32_t> out;
        for (const auto& [index, byUser] : calls)
            if (byUser)
                out.push_back(index);
        return out;
    }
};

/// A button whose init fails when its title is "boom".
struct FailButton : CView {
    CError init() override {
        if (CError error = CView::init())
            return error;
        if (getAttr(CString("title")) == CString("boom"))
            return makeError(nullptr, "Tests/UI/FailButton", 1, fullName(), CString("@id boom"));
        return nullptr;
    }
};

template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* selectorRecordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

using Attrs = std::map<std::string, std::string>;

class SelectorFixture : public ::testing::Test {
protected:
    CDebugLogCollector log;
    ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;
    int made = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-selector-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:selector", &createObjectOf<RecordingSelector>,
                                           selectorRecordOf<&RecordingSelector::registerEvents>()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:fail-button", &createObjectOf<FailButton>,
                                           selectorRecordOf<&CView::registerEvents>()),
                  nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("SelectorDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        library.stop();
    }

    CView& root() { return *dynamic_cast<CView*>(editor->resolvePath(CString("ui.root"))); }
    CValueList& list(const char* name) {
        return *dynamic_cast<CValueList*>(editor->resolvePath(CString((std::string("ui.") + name).c_str())));
    }
    /// Gives the list these entries (its "values-changed" rebuilds the rows
    /// that follow it).
    void setTitles(const char* name, const std::vector<std::string>& titles) {
        CStringPtrArray values;
        for (const std::string& t : titles)
            values.add(CString(t.c_str()));
        CError e = list(name).setValues(values);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    static CAttrList attrList(const Attrs& attrs) {
        CAttrList out;
        for (const auto& [k, v] : attrs)
            out.setFromString(CString(k.c_str()), CString(v.c_str()));
        return out;
    }
    /// Makes a selector of `templateName` under the root view; the error of
    /// the creation is returned in `error` (the caller deletes it).
    template <class T>
    T* make(const char* templateName, const Attrs& attrs, CError* error = nullptr) {
        CAttrList pending = attrList(attrs);
        T* made_ = nullptr;
        const std::string name = "s" + std::to_string(made++);
        CError e = root().createChild(made_, CString(templateName), CString(name.c_str()), true, &pending);
        if (error)
            *error = std::move(e);
        else {
            EXPECT_EQ(e, nullptr) << errorLines(e)[0];
            e.drop();
        }
        return made_;
    }
    RecordingSelector* makeSelector(const Attrs& attrs, CError* error = nullptr) {
        return make<RecordingSelector>("t:selector", attrs, error);
    }
    static std::string attr(CObject* o, const char* name) { return narrow(o->getAttr(CString(name))); }
    static std::vector<std::string> titles(const CSelector& s, const char* which = "title") {
        std::vector<std::string> out;
        for (int32_t i = 0; i < s.buttonCount(); ++i)
            out.push_back(attr(s.buttonAt(i), which));
        return out;
    }
    static std::vector<int> activeFlags(const CSelector& s) {
        std::vector<int> out;
        for (int32_t i = 0; i < s.buttonCount(); ++i)
            out.push_back(s.buttonAt(i)->getIntAttr(CString("is-active")));
        return out;
    }
    static void ok(CError e) {
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
    }
    /// The left button goes up over a button: its "mouse-release" raised
    /// on the view itself (what mouse dispatch does after hit-testing);
    /// then what that posted (the stores' announcements) is delivered.
    static void click(CView* button) {
        CAttrList args;
        ok(button->runEvent(CString("mouse-release"), &args));
        platform::Dispatcher::current().pump();
    }
};

} // namespace brm::test
