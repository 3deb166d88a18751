/*
 * Gives each test its own running library and document, and takes both down again afterwards.
 * SetUp makes the test resources and the recording selector class known before it loads the
 * document, and TearDown releases the object tree before the scale and the library. In between, a
 * test fills value lists, creates controls under the root view and reads back their titles. Pop-up
 * results that reach a recording selector are kept as text for comparison.
 */
#pragma once
// The channel-group control tests' fixture: the document
// "GroupControlsDoc.xml" loaded under a fresh library; lists filled by
// setValues; objects made from its templates under the root view.
#include "App/AppStartup.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/Dispatcher.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CView.h"
#include "UI/Lists/CDynList.h"
#include "UI/Controls/CControlArray.h"
#include "Core/Objects/CObjectClassRecord.h"

#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::test {

/// A value selector (a control array) that records the pop-up results it
/// is given: "index object-value-string".
struct RecordingArray : CControlArray {
    // Grows by one entry per call in order of arrival; an index of 1 with the value "2;2" is
    // stored as "1 2;2".
    std::vector<std::string> results;
    // Replaces the base handling without calling it, so a result is only noted down, and null
    // reports success.
    CError handlePopupResult(CAttrList* args) override {
        results.push_back(std::to_string(args->getText(CString("index")).toInt(-99)) + " " +
                          narrow(args->getText(CString("object-value-string"))));
        return nullptr;
    }
};

inline CObjectClassRecord* recordingArrayRecord() {
    // Built on the first call and shared by later ones, so the registration gets the same record
    // for the life of the process. It carries the events that CControlArray registers.
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CControlArray::registerEvents(r);
        return r;
    }();
    return record;
}

class GroupControlsFixture : public ::testing::Test {
protected:
    CDebugLogCollector log;
    ProductLibrary library;
    CObject* editor = nullptr;
    // Optional so that the scale can begin after the library has started and end before it stops.
    std::optional<ScopedUiScale> scale;

    void SetUp() override {
        // A fatal failure inside a helper leaves only that helper; this wrapper makes SetUp return
        // as well.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-group-label-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        // SetUp runs once per test, so the class is registered only when its name is not yet
        // found.
        if (!creatorRegistry().find(CString("test:value-selector"))) {
            ASSERT_EQ(CObject::registerCreator("test:value-selector", &createObjectOf<RecordingArray>,
                                               recordingArrayRecord()),
                      nullptr);
        }
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("GroupControlsDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that failed early, when there may be no tree to
        // release.
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        library.stop();
    }

    // The document must hold a value list under this name, as the cast result is dereferenced
    // directly.
    CValueList& list(const char* name) {
        return *dynamic_cast<CValueList*>(editor->resolvePath(CString((std::string("ui.") + name).c_str())));
    }
    CValueList& labels() { return list("labels"); }
    void setLabels(const std::vector<std::string>& entries) { setList("labels", entries); }
    /// Gives a list these entries and delivers its announcements.
    void setList(const char* name, const std::vector<std::string>& entries) {
        CStringPtrArray values;
        for (const std::string& t : entries)
            values.add(CString(t.c_str()));
        CError e = list(name).setValues(values);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        // Runs the queued work now, so a test can check the dependent controls as soon as this
        // returns.
        platform::Dispatcher::current().pump();
    }
    CView& root() { return *dynamic_cast<CView*>(editor->resolvePath(CString("ui.root"))); }
    /// An object of a template under the root view, with attributes over
    /// the template's.
    template <class T>
    T* makeFrom(const char* templateName, const char* name,
                const std::vector<std::pair<const char*, const char*>>& attrs = {}) {
        // Collects the attributes first, so that they go into createChild together with the
        // template instead of being set on a finished object.
        CAttrList pending;
        for (const auto& [k, v] : attrs)
            pending.setFromString(CString(k), CString(v));
        T* made = nullptr;
        CError e = root().createChild(made, CString(templateName), CString(name), true, &pending);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the caller has to check the pointer.
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        return made;
    }
    static std::string title(CObject* o) { return narrow(o->getAttr(CString("title"))); }
};

} // namespace brm::test
