#pragma once
// "ui:dynlist-whats-new": the product's version history as text paragraphs
// for the what's-new window. The history is the set of top-level objects of
// the shared tree whose names match "whatsnew*" (case-sensitive), each with
// the attributes "version" and "date" and one child "p" per line whose
// children carry the line's text in "value". Each read formats it anew with
// the text-view mark-up:
//   "[IMG=is.button#HR:Action]"                 before every entry that is
//                                               not the first top-level
//                                               object of the shared tree;
//   "[B]Version <version>, <date>[/B]"          the entry's heading;
//   "[IMG=is.button#DynListCircle:ListItemMarker] <text>"
//                                               one per text piece.
// Every list identifier yields the whole history; nothing is recorded in the
// cache and the list never announces a change (the shared tree lives from
// start-up to unload).
#include "UI/Lists/CDynList.h"

namespace brm {

class CDynListWhatsNew : public CDynListObject {
public:
    static constexpr const char* kTag = "ui:dynlist-whats-new";

    static CObject* create(CObjectClassRecord* record);
    /// The plain base record ("release-child-bridged").
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    void fillItems(int32_t listId, CStringPtrArray& texts) override;
    /// The same walk over the top-level objects of `root` (the shared root
    /// for the list).
    static void fillFrom(const CObject* root, CStringPtrArray& texts);
};

} // namespace brm
