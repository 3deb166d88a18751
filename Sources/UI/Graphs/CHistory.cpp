// CHistory: the undo history control (see the header).
#include "UI/Graphs/CHistory.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CViewHandlerEntries.h"

#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CHistory";
// The class record's entries.
constexpr int32_t kLineHandlerHistoryChange = 48;
constexpr int32_t kLineHandlerRedoClicked = 49;
constexpr int32_t kLineHandlerUndoClicked = 50;
// The operations.
constexpr int32_t kLineInitChildsView = 70;
constexpr int32_t kLineInitChildsFind = 76;
constexpr int32_t kLineHistoryChangeValues = 110;
constexpr int32_t kLineHistoryChangeSelected = 114;
constexpr int32_t kLineHistoryChangeButtons = 117;
constexpr int32_t kLineUpdateButtons = 140;

} // namespace

CHistory::CHistory() = default;

CHistory::~CHistory() = default;

CObject* CHistory::create(CObjectClassRecord* record) { return createObjectOf<CHistory>(record); }

// CView's entries go in first and this class's three follow. A choice in the pop-up has no entry
// of its own here: it arrives through the overridden handlePopupResult.
void CHistory::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    CView::registerEvents(record);
    addEvent(record, "history-change", &event<CHistory, &CHistory::onHistoryChange, kLineHandlerHistoryChange>);
    addEvent(record, "redo-clicked", &event<CHistory, &CHistory::onRedoClicked, kLineHandlerRedoClicked>);
    addEvent(record, "undo-clicked", &event<CHistory, &CHistory::onUndoClicked, kLineHandlerUndoClicked>);
}

bool CHistory::provideCreator() { return CFactoryTable::provide(kTag, &CHistory::create, &CHistory::registerEvents); }

CError CHistory::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CHistory::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChildsView);
    CObject* redo = nullptr;
    CObject* select = nullptr;
    CObject* undo = nullptr;
    CValueList* list = nullptr;
    // The lookups fill locals, and the members are assigned only after all four have succeeded. A
    // failed lookup therefore leaves the members as they were, and the handlers' null tests keep
    // them idle.
    if (CError error = findObjectChecked(redo, CString(".button-redo")))
        return trail(std::move(error), kLineInitChildsFind);
    if (CError error = findObjectChecked(select, CString(".button-select")))
        return trail(std::move(error), kLineInitChildsFind);
    if (CError error = findObjectChecked(undo, CString(".button-undo")))
        return trail(std::move(error), kLineInitChildsFind);
    if (CError error = findObjectChecked(list, CString(".history-list")))
        return trail(std::move(error), kLineInitChildsFind);
    // The members must be set before the link is resolved below, because resolving runs
    // onHistoryChange, which returns early while the list or the select button is null.
    m_redoButton = redo;
    m_selectButton = select;
    m_undoButton = undo;
    m_historyList = list;

    // The relayed event first (with no owner yet nothing resolves), then the
    // owner: the resolution below runs "history-change" once when the
    // client is found and starts relaying its "undo-history-changed".
    m_client.addListenedEvent(CString("undo-history-changed"), CString("history-change"));
    m_client.init(this, CString("interface-client"), CString("history-change"));
    m_client.setReportMissing(true);
    m_client.getOrNull();
    return nullptr;
}

// Each pointer is tested on its own, and the base class gets the child only after it is forgotten
// here. The handlers accept null pointers, so the view keeps working with the children that are
// left.
void CHistory::beforeRemoveChild(CObject* child) {
    if (child == m_undoButton)
        m_undoButton = nullptr;
    if (child == m_selectButton)
        m_selectButton = nullptr;
    if (child == m_redoButton)
        m_redoButton = nullptr;
    if (child == static_cast<CObject*>(m_historyList))
        m_historyList = nullptr;
    CView::beforeRemoveChild(child);
}

// The order of the three steps matters: updateButtons reads the count back from the list and the
// position back from the select button, so both must be written before it runs. An error stops the
// sequence and leaves the earlier steps applied.
CError CHistory::onHistoryChange() {
    CAudioInterfaceClient* client = m_client.get();
    if (client == nullptr || m_historyList == nullptr || m_selectButton == nullptr)
        return nullptr;
    if (CError error = m_historyList->setValues(client->undoHistoryNames()))
        return trail(std::move(error), kLineHistoryChangeValues);
    // The client keeps the position as received (u32); the view reads i32.
    const auto position = static_cast<int32_t>(client->undoHistoryPosition());
    // A received position of 4294967295 turns into -1 in the cast, which updateButtons takes as no
    // position and answers by disabling both buttons.
    if (CError error = m_selectButton->setAttrInt(CString("selected-item"), position, true))
        return trail(std::move(error), kLineHistoryChangeSelected);
    if (CError error = updateButtons())
        return trail(std::move(error), kLineHistoryChangeButtons);
    return nullptr;
}

CError CHistory::updateButtons() {
    if (m_historyList == nullptr || m_selectButton == nullptr)
        return nullptr;
    const int32_t count = m_historyList->values().count();
    const int32_t sel = m_selectButton->getIntAttr(CString("selected-item"));
    // Both buttons start out disabled, and only a non-empty list with a position other than -1 can
    // enable them. With four labels, position 3 disables redo and enables undo, position 0 does
    // the reverse, and position 1 enables both. With a single label at position 0 both stay
    // disabled.
    int32_t redoDisabled = 1;
    int32_t undoDisabled = 1;
    if (count != 0 && sel != -1) {
        redoDisabled = sel == count - 1 ? 1 : 0;
        undoDisabled = sel == 0 ? 1 : 0;
    }
    const CString isDisabled("is-disabled");
    // Either button may be gone after beforeRemoveChild, so each is tested separately and the
    // other one is still updated.
    if (m_redoButton != nullptr)
        if (CError error = m_redoButton->setAttrInt(isDisabled, redoDisabled, true))
            return trail(std::move(error), kLineUpdateButtons);
    if (m_undoButton != nullptr)
        if (CError error = m_undoButton->setAttrInt(isDisabled, undoDisabled, true))
            return trail(std::move(error), kLineUpdateButtons);
    return nullptr;
}

// Takes 64 bits so that a step past the end of the i32 range can be seen instead of overflowing:
// -2147483648 minus 1 arrives as -2147483649 and is dropped. An unresolved client also ends the
// call silently.
void CHistory::sendPosition(int64_t position) {
    if (position < std::numeric_limits<int32_t>::min() || position > std::numeric_limits<int32_t>::max())
        return;
    if (CAudioInterfaceClient* client = m_client.get())
        client->setUndoHistoryPos(static_cast<int32_t>(position));
}

CError CHistory::onUndoClicked() {
    // The value is widened before the subtraction; widening the result instead would let the
    // subtraction overflow in 32 bits. No lower limit is tested, so undo at position 0 sends -1.
    if (m_selectButton != nullptr)
        sendPosition(int64_t(m_selectButton->getIntAttr(CString("selected-item"))) - 1);
    return nullptr;
}

CError CHistory::onRedoClicked() {
    if (m_selectButton != nullptr)
        sendPosition(int64_t(m_selectButton->getIntAttr(CString("selected-item"))) + 1);
    return nullptr;
}

CError CHistory::handlePopupResult(CAttrList* args) {
    // The pop-up's lines are the labels: a line's index is the position of
    // the state after that step, line 0 undoes every step.
    sendPosition(args != nullptr ? int64_t(args->getInt(CString("index"))) : 0);
    return nullptr;
}

} // namespace brm
