#pragma once
// CURLOpener ("ui:url-opener"): an invisible object of the editor's tree
// that opens the web address in its attribute "url" in the user's browser
// when it receives "open-url". The document builds the address from the
// shared project's "app-vendor-url" (ending in "/") and a page path; views
// ask for the page by raising "open-url" on the opener (buttons through view
// commands, the update reminder from code). The event's arguments are not
// read.
//
// The address as handed on: the current text of "url" (absent: empty), each
// space replaced by "%20" (nothing else escaped: "%", "&", "#" and a "%20"
// already there pass unchanged), then in 8-bit characters keeping the low
// byte of each character. A zero byte ends the address, as it ends the
// C string of a shell call. The attribute itself never changes.
//
// The address goes to platform::Shell::openUrl, which returns at once. When
// no program could be started (no xdg-open on PATH) the nearest view above
// the opener shows the reason in the message window (UI/View/FailureMessage.h)
// and the debug log gets the same line; the handler never fails.
//
// Threads: the editor's UI thread (events of the object tree); no lock, no
// state.
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <string>

namespace brm {

class CAttrList;

class CURLOpener : public CObject {
public:
    static constexpr const char* kTag = "ui:url-opener";

    CURLOpener() = default;
    ~CURLOpener() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// "release-child-bridged" (CObject's), then "open-url".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and the class record of the tag.
    static bool provideCreator();

    /// "open-url": opens the address (see the head of the file); the
    /// arguments are not read; always null.
    virtual CError onOpenUrl(CAttrList* args);

    /// The bytes onOpenUrl hands to the shell for the current "url".
    std::string encodedUrl();
};

} // namespace brm
