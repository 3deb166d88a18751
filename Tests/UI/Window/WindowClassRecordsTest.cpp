// The class records of the four window object classes, checked whole
// against their table: factory tag, creator and registration, every
// attribute and event name with its kind, the shared "x"/"y" entry, and the
// source line of each entry.
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Text/CString.h"
#include "UI/Window/CWindowOpener.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowResizer.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Window/CWindowRendererSites.h"
#include "UI/Window/CWindowSharedDataSites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brm::window_class_records_test {
namespace {

using Names = std::vector<std::string>;

// Copies character by character into a std::string so that names can be sorted, compared with
// literals and printed by gtest. The cast to char narrows each element, which loses nothing for
// the plain ASCII names used here; a name with wider characters would come out altered.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// The expected contents of one class record. The three name lists must be written in ascending
// byte order, because the test sorts the names it collects and then compares whole vectors; an
// unsorted list fails even when the names are right.
struct Row {
    const char* tag;
    CObjectCreator creator;
    CRegistrationFunction registration;
    bool (*provide)();
    bool (*isClass)(CObject*);
    Names attributes;
    Names eventsWithoutArguments;
    Names eventsWithArguments; // "release-child-bridged" among them
};

// Each instantiation is an ordinary function with the signature of Row::isClass, so the table can
// carry a type check per row. The cast also accepts objects of a class derived from C.
template <class C>
bool isA(CObject* object) {
    return dynamic_cast<C*>(object) != nullptr;
}

TEST(WindowClassRecordsTest, EachRecordHoldsExactlyItsNamesKindsAndCreator) {
    // The renderer must stay the fourth row, since the event count after the loop reads rows[3].
    // That row has 18 events without arguments and 11 with them, the inherited
    // "release-child-bridged" among the 11, which gives the expected 29.
    const Row rows[] = {
        {"ui:window-shared-data",
         &CWindowSharedData::create,
         &CWindowSharedData::registerEvents,
         &CWindowSharedData::provideCreator,
         &isA<CWindowSharedData>,
         {"is-show-hints"},
         {},
         {"release-child-bridged"}},
        {"ui:window-opener",
         &CWindowOpener::create,
         &CWindowOpener::registerEvents,
         &CWindowOpener::provideCreator,
         &isA<CWindowOpener>,
         {},
         {"update-timer"},
         {"release-child-bridged"}},
        {"ui:window-resizer",
         &CWindowResizer::create,
         &CWindowResizer::registerEvents,
         &CWindowResizer::provideCreator,
         &isA<CWindowResizer>,
         {},
         {"update-timer"},
         {"release-child-bridged"}},
        {"ui:window-renderer",
         &CWindowRenderer::create,
         &CWindowRenderer::registerEvents,
         &CWindowRenderer::provideCreator,
         &isA<CWindowRenderer>,
         {"x", "y"},
         {"activate-window", "auto-click-timer", "close-app", "close-window", "constrain-window", "content-ready",
          "deactivate-timer", "deactivate-window", "focus-lost", "mouse-button-reset", "mouse-exit",
          "perform-close-window", "popup-close", "popup-position-timer", "render-timer", "reset-auto-click",
          "update-window-origin", "winpos-store-timer"},
         {"change-key-focus", "key-press", "key-release", "mouse-button", "mouse-move", "mouse-wheel", "mouse-xbutton",
          "paint", "popup-changed", "release-child-bridged", "update-window-bounds"}},
    };
    for (const Row& row : rows) {
        // Adds the row's tag to the message of any failure below, as the same checks run for every
        // class.
        SCOPED_TRACE(row.tag);
        // A failed ASSERT returns from the whole test body, so the remaining rows then go
        // unchecked; a failed EXPECT lets them run.
        ASSERT_TRUE(row.provide());
        const CFactoryEntry* entry = CFactoryTable::entries();
        // A null or empty tag ends the table. Building a std::string makes the comparison go by
        // content, not by pointer.
        while (entry->tag && entry->tag[0] && std::string(entry->tag) != row.tag)
            ++entry;
        // Must come before the fields are compared: if the search ran off the last tag, entry
        // stands on the end marker.
        ASSERT_TRUE(entry->tag && entry->tag[0]) << "the tag is in the factory table";
        EXPECT_EQ(entry->creator, row.creator);
        EXPECT_EQ(entry->registration, row.registration);

        // A fresh record for each row keeps the names registered by one class out of the next
        // one's lists.
        CObjectClassRecord record;
        row.registration(&record);
        Names attributes;
        for (auto it = record.attrHandlers().begin(); !it.atEnd(); it.next())
            attributes.push_back(text(it->key));
        std::sort(attributes.begin(), attributes.end());
        // Whole-vector equality reports a missing name as well as an unexpected one.
        EXPECT_EQ(attributes, row.attributes);

        Names without, with;
        for (auto it = record.eventHandlers().begin(); !it.atEnd(); it.next()) {
            const CEventHandlerEntry& e = it->value;
            // The flag selects which of the two handler pointers must be set, and also the list
            // the name goes to, so an event registered with the wrong kind fails both list
            // comparisons.
            if (e.takesArguments) {
                EXPECT_NE(e.handlerWithArgs, nullptr) << text(it->key);
                with.push_back(text(it->key));
            } else {
                EXPECT_NE(e.handler, nullptr) << text(it->key);
                without.push_back(text(it->key));
            }
        }
        std::sort(without.begin(), without.end());
        std::sort(with.begin(), with.end());
        EXPECT_EQ(without, row.eventsWithoutArguments);
        EXPECT_EQ(with, row.eventsWithArguments);

        // The creator only allocates and constructs an object of the class.
        CObject* made = row.creator(&record);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(row.isClass(made));
        // Released inside the iteration, while the local record whose address went to the creator
        // still exists.
        CObject::releaseTree(made);
    }

    // The window renderer's table lists 28 events besides the inherited one.
    EXPECT_EQ(rows[3].eventsWithoutArguments.size() + rows[3].eventsWithArguments.size(), 29u);

    // "x" and "y" are one shared entry of the window renderer.
    CObjectClassRecord renderer;
    CWindowRenderer::registerEvents(&renderer);
    // Checked first because two failed lookups would both give null and satisfy the equality
    // below.
    EXPECT_NE(renderer.findAttrHandler(CString("x")), nullptr);
    EXPECT_EQ(renderer.findAttrHandler(CString("x")), renderer.findAttrHandler(CString("y")));
}

// Compares the line constants with literal numbers, so moving an entry means changing both the
// constant and its row here.
TEST(WindowClassRecordsTest, EntryLinesFollowTheTable) {
    struct Line {
        const char* name;
        int32_t declared;
        int32_t table;
    };
    // The renderer's and the shared data's tables live in private headers
    // their .cpp files share; the opener's and the resizer's in their .cpp
    // files, out of a test's reach.
    namespace W = window_renderer_sites;
    namespace S = window_shared_data_sites;
    // "x" and "y" take one row because they share an entry. With the 28 events of the renderer's
    // own table and the one shared data attribute that makes 30 rows; the inherited
    // "release-child-bridged" has none.
    const Line lines[] = {
        {"x, y", W::kLineHandlerXY, 476},
        {"activate-window", W::kLineHandlerActivateWindow, 484},
        {"auto-click-timer", W::kLineHandlerAutoClickTimer, 492},
        {"change-key-focus", W::kLineHandlerChangeKeyFocus, 502},
        {"close-app", W::kLineHandlerCloseApp, 512},
        {"close-window", W::kLineHandlerCloseWindow, 525},
        {"constrain-window", W::kLineHandlerConstrainWindow, 534},
        {"content-ready", W::kLineHandlerContentReady, 543},
        {"deactivate-timer", W::kLineHandlerDeactivateTimer, 551},
        {"deactivate-window", W::kLineHandlerDeactivateWindow, 559},
        {"focus-lost", W::kLineHandlerFocusLost, 567},
        {"key-press", W::kLineHandlerKeyPress, 579},
        {"key-release", W::kLineHandlerKeyRelease, 591},
        {"mouse-button", W::kLineHandlerMouseButton, 612},
        {"mouse-button-reset", W::kLineHandlerMouseButtonReset, 621},
        {"mouse-exit", W::kLineHandlerMouseExit, 629},
        {"mouse-move", W::kLineHandlerMouseMove, 644},
        {"mouse-wheel", W::kLineHandlerMouseWheel, 654},
        {"mouse-xbutton", W::kLineHandlerMouseXButton, 668},
        {"paint", W::kLineHandlerPaint, 680},
        {"perform-close-window", W::kLineHandlerPerformCloseWindow, 690},
        {"popup-changed", W::kLineHandlerPopupChanged, 700},
        {"popup-close", W::kLineHandlerPopupClose, 708},
        {"popup-position-timer", W::kLineHandlerPopupPositionTimer, 718},
        {"render-timer", W::kLineHandlerRenderTimer, 726},
        {"reset-auto-click", W::kLineHandlerResetAutoClick, 734},
        {"update-window-bounds", W::kLineHandlerUpdateWindowBounds, 743},
        {"update-window-origin", W::kLineHandlerUpdateWindowOrigin, 752},
        {"winpos-store-timer", W::kLineHandlerWinposStoreTimer, 761},
        {"shared data is-show-hints", S::kLineAttrIsShowHints, 445},
    };
    // EXPECT rather than ASSERT, so one run lists every entry whose line differs, each by name.
    for (const Line& l : lines)
        EXPECT_EQ(l.declared, l.table) << l.name;
    EXPECT_STREQ(W::kReportedPath, "Sources/UI/CWindowRenderer");
    EXPECT_STREQ(S::kReportedPath, "Sources/UI/CWindowSharedData");
}

} // namespace
} // namespace brm::window_class_records_test
