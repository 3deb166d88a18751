/*
 * Builds the texts of the fatal-error window and shows them, falling back to standard error when
 * there is no display. The support address is process-wide state behind one mutex and is read anew
 * for each explanation, so a change takes effect with the next window. showFatalErrorWindow takes
 * over the caller's list, logs it, turns it into text, frees it and then hands UTF-8 copies to the
 * platform.
 */
#include "Core/Application/CFatalErrorWindow.h"

#include "Platform/Window/FatalErrorWindow.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brm {
namespace {

std::mutex& addressLock() {
    static std::mutex lock;
    return lock;
}

// Callers must hold addressLock() while they use the returned reference.
CString& addressSetting() {
    static CString address(kDefaultSupportEmailAddress);
    return address;
}

// Widening the empty string before appending makes the result 16-bit even for an empty `text`.
CString wideText(const char* text) {
    CString out;
    out.makeWide();
    out.append(CString(text));
    return out;
}

} // namespace

CString supportEmailAddress() {
    std::lock_guard<std::mutex> guard(addressLock());
    // The copy is made before the guard unlocks, so no caller keeps a reference into the shared
    // setting.
    return addressSetting();
}

void setSupportEmailAddress(const CString& address) {
    std::lock_guard<std::mutex> guard(addressLock());
    if (address.isEmpty())
        addressSetting() = kDefaultSupportEmailAddress;
    else
        addressSetting() = address;
}

CString fatalErrorExplanationText() {
    CString text = wideText("An issue has happened when executing Brumtal application.\n\n"
                            "If this issue persists please contact Brumtal support staff as soon as possible. "
                            "Please copy the following information to the clipboard by selecting its text and "
                            "pressing Ctrl+Insert, and send it via e-mail to ");
    text.append(supportEmailAddress());
    text.append(CString(". Use Shift+Insert to insert information from the clipboard into your e-mail message."));
    return text;
}

CString fatalErrorDetailsText(const CErrorList* list) {
    if (!list)
        return wideText(kFatalErrorNoDetails);
    CString text = wideText("");
    const CString crlf("\r\n");
    for (int32_t i = 0; i < list->count(); ++i) {
        if (const CString* line = list->at(i))
            text.append(*line);
        text.append(crlf);
    }
    return text;
}

void showFatalErrorWindow(CError* list) {
    // Taken from the caller, who is left with a null error.
    CError taken = list != nullptr ? std::move(*list) : CError();
    if (taken)
        logError(taken);
    const CString details = fatalErrorDetailsText(taken.get());
    taken.drop();

    platform::ErrorWindowTexts texts;
    texts.title = kFatalErrorWindowTitle;
    texts.explanation = fatalErrorExplanationText().toUtf8();
    texts.details = details.toUtf8();
    if (platform::runErrorWindow(texts) == platform::ErrorWindowResult::NoDisplay) {
        std::string plain;
        // Turns the CR LF line ends into plain LF: "a\r\nb\r\n" is printed as "a\nb\n".
        for (char c : texts.details)
            if (c != '\r')
                plain.push_back(c);
        std::fprintf(stderr, "%s\n\n%s\n\n%s", texts.title.c_str(), texts.explanation.c_str(), plain.c_str());
        std::fflush(stderr);
    }
}

} // namespace brm
