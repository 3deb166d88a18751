// CURLOpener: opens its "url" in the browser on "open-url" (see the header).
#include "UI/Window/CURLOpener.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CString.h"
#include "Core/Text/CDebugLog.h"
#include "Platform/Shell.h"
#include "UI/View/FailureMessage.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CURLOpener";
constexpr int32_t kLineHandlerOpenUrl = 36;

CError entryOpenUrl(CObject* object, CAttrList* args) {
    CAttrList empty;
    if (CError error = static_cast<CURLOpener*>(object)->onOpenUrl(args != nullptr ? args : &empty))
        return makeError(std::move(error), kReportedPath, kLineHandlerOpenUrl, CString::empty(), CString::empty());
    return nullptr;
}

} // namespace

CObject* CURLOpener::create(CObjectClassRecord* record) { return createObjectOf<CURLOpener>(record); }

void CURLOpener::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt(CString("open-url"));
    e = CEventHandlerEntry{};
    e.handlerWithArgs = &entryOpenUrl;
    e.takesArguments = 1;
}

bool CURLOpener::provideCreator() {
    return CFactoryTable::provide(kTag, &CURLOpener::create, &CURLOpener::registerEvents);
}

std::string CURLOpener::encodedUrl() {
    // A copy: the attribute keeps its text.
    CString url(getAttr(CString("url")));
    // Each space becomes "%20"; the search goes on behind the inserted
    // text, so it always ends.
    for (int32_t at = url.findChar(' ', 0); at >= 0; at = url.findChar(' ', at + 3))
        url.replace(at, 1, "%20");
    if (url.isWide())
        url.makeNarrow();
    std::string bytes(url.chars(), size_t(url.length()));
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return bytes;
}

CError CURLOpener::onOpenUrl(CAttrList*) {
    const std::string why = platform::Shell::openUrl(encodedUrl());
    if (why.empty())
        return nullptr;
    // Nothing started: the person who clicked is told why, in a window of
    // the nearest view above the opener (the debug log gets the line too).
    CString message;
    message.fromUtf8(why.c_str());
    if (CView* view = nearestView(parent()))
        showFailureMessage(*view, CString("Web page"), message);
    else
        debugLog(message);
    return nullptr;
}

} // namespace brm
