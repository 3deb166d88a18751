/*
 * Posts window messages, moves text between CString and the platform clipboard, and routes fatal
 * errors to a replaceable presenter. The presenter pointer is the only state kept here; while it
 * is null, errors go to showFatalErrorWindow. A clipboard that cannot be opened is not reported:
 * reading gives an empty string and writing does nothing.
 */
#include "Core/Application/CSystem.h"

#include "Core/Application/CFatalErrorWindow.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Window/Clipboard.h"

#include <atomic>

namespace brm {

namespace {

std::atomic<CFatalErrorPresenter> s_presenter{nullptr};

} // namespace

CError CSystem::sendEvent(platform::DispatchHandle window, uint32_t message, int32_t parameter) {
    // Widened through int64_t to keep the sign: -1 is posted with all 64 bits set, not as
    // 4294967295.
    const uint64_t lParam = static_cast<uint64_t>(static_cast<int64_t>(parameter));
    const int code = platform::Dispatcher::post(window, message, 0, lParam);
    if (code == 0)
        return nullptr;
    CString number;
    number.setInt(code);
    return makeError(nullptr, "Sources/Core/CSystem", 1170, CString::empty(),
                     "@brmstr_CSystem_sendEvent_PostMessage Post message error %1.", number);
}

void getClipboardText(CString& out) {
    out = CString::empty();
    platform::ClipboardBackend& board = platform::clipboard();
    if (!board.open())
        return;
    std::u16string text;
    if (board.getText(text)) {
        // The text ends at its first zero, as a zero-terminated block would.
        const size_t end = text.find(u'\0');
        // For example, five units "ab\0cd" give length 2, while text without a zero keeps its full
        // size.
        const int32_t length = static_cast<int32_t>(end == std::u16string::npos ? text.size() : end);
        out.makeWide();
        out.setLength(length, false);
        for (int32_t i = 0; i < length; ++i)
            out.wideData()[i] = text[static_cast<size_t>(i)];
    }
    board.close();
}

void setClipboardText(const CString& text) {
    platform::ClipboardBackend& board = platform::clipboard();
    if (!board.open())
        return;
    board.empty();
    std::u16string units(static_cast<size_t>(text.length()), u'\0');
    for (int32_t i = 0; i < text.length(); ++i)
        units[static_cast<size_t>(i)] = static_cast<char16_t>(text.at(i));
    board.setText(units);
    board.close();
}

void presentFatalError(CError* list) {
    // The pointer is loaded once, so the presenter tested is the one called even if another thread
    // replaces it meanwhile.
    if (CFatalErrorPresenter presenter = s_presenter.load(std::memory_order_acquire))
        presenter(list);
    else
        showFatalErrorWindow(list);
}

void setFatalErrorPresenter(CFatalErrorPresenter presenter) { s_presenter.store(presenter, std::memory_order_release); }

std::string toUtf8String(const CString& text) { return text.toUtf8(); }

} // namespace brm
