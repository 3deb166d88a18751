/*
 * Gathers edits made through several UI parameters into one undo entry of the audio client. Once
 * init has opened an entry, addParam hands its id to the parameter's bridge. The commits submit
 * the entry under a title built from what changed, or remove it if nothing did; discard just
 * removes it. Each of these then detaches the bridges and opens the next entry. The parameters are
 * used again at that point, so they must live until then.
 */
#include "UI/Params/CUIParamUndoGroup.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <string>

namespace brm {

namespace {

const CString kChange(" change");

// The label of a group: the client's, or for a negative group the group
// number plus one in decimal (no label can exist for it).
CString groupLabel(CAudioInterfaceClient& client, int32_t g) {
    // The cast below would turn -1 into 4294967295, so negative groups never reach the client; -1
    // gives "0".
    if (g < 0)
        return CString(std::to_string(int64_t(g) + 1).c_str());
    CString label;
    client.getChannelLabel(label, uint32_t(g));
    return label;
}

void appendGroup(CString& title, const CString& label) {
    title.append(CString(" ("));
    title.append(label);
    title.append(CString(")"));
}

} // namespace

CUIParamUndoGroup::~CUIParamUndoGroup() {
    m_changedGroups.clear();
    m_params.setCount(0);
    m_params.setCapacity(0);
}

void CUIParamUndoGroup::init(CAudioInterfaceClient* client) {
    m_client = client;
    openEntry(false);
}

void CUIParamUndoGroup::openEntry(bool createUndo) {
    // An id of -1 stands for no entry, and addParam then ignores what it is given.
    m_undoId = m_client ? int32_t(m_client->createUndoData(CString::empty(), createUndo, -1)) : -1;
}

void CUIParamUndoGroup::addParam(CUIParam* param) {
    if (!param || m_undoId == -1)
        return;
    CParamBridge* bridge = param->bridge();
    if (!bridge)
        return;
    for (CUIParam* p : m_params)
        if (p == param)
            return;
    m_params.add(param);
    // One bridge that is not single-group is enough to put group labels into the title.
    if (!bridge->isSingleGroup())
        m_allGroupIndependent = false;
    bridge->setUndoId(m_undoId);
}

void CUIParamUndoGroup::releaseParams() {
    for (CUIParam* p : m_params)
        if (CParamBridge* bridge = p->bridge())
            bridge->setUndoId(-1);
    m_params.setCount(0);
    m_allGroupIndependent = true;
}

// The title must be built before releaseParams, which empties the list and resets the flag
// buildTitle reads. createUndo applies to the entry opened next, not to the one being closed.
void CUIParamUndoGroup::close(const CString& suffix, bool createUndo) {
    m_changedGroups.clear();
    if (m_undoId != -1 && m_client) {
        for (CUIParam* p : m_params) {
            CParamBridge* bridge = p->bridge();
            if (!bridge || !bridge->isChanged())
                continue;
            CStringPtrArray& names = m_changedGroups.getOrAdd(groupLabel(*m_client, p->group()))->value;
            const CString& name = bridge->getParamInfo().visualName();
            // A name is kept once per label, so two changed "Gain" parameters in one group still
            // get the single-name title.
            bool known = false;
            for (int32_t i = 0; i < names.count() && !known; ++i)
                known = names.at(i) && names.at(i)->compare(name) == 0;
            if (!known)
                names.add(name);
        }
        if (m_changedGroups.isEmpty())
            m_client->removeUndoData(uint32_t(m_undoId));
        else
            m_client->submitUndoData(uint32_t(m_undoId), buildTitle(suffix));
        m_undoId = -1;
    }
    releaseParams();
    openEntry(createUndo);
}

void CUIParamUndoGroup::commit(const CString& suffix) { close(suffix, false); }

void CUIParamUndoGroup::commitPlain() { close(CString::empty(), true); }

void CUIParamUndoGroup::discard() {
    m_changedGroups.clear();
    if (m_undoId != -1 && m_client)
        m_client->removeUndoData(uint32_t(m_undoId));
    m_undoId = -1;
    releaseParams();
    openEntry(false);
}

CString CUIParamUndoGroup::buildTitle(const CString& suffix) const {
    auto first = m_changedGroups.begin();
    const CStringPtrArray* names = first.atEnd() ? nullptr : &first->value;
    // A lone name in the first group outranks the suffix: "Gain" under "L" gives "Gain change
    // (L)", or "Gain change" if every bridge is single-group.
    if (names && names->count() == 1) {
        CString title(*names->at(0));
        title.append(kChange);
        if (!m_allGroupIndependent)
            appendGroup(title, first->key);
        return title;
    }
    CString title(suffix);
    // With "Gain" then "Pan" under "L", an empty suffix falls back to the first name, "Gain change
    // (L)".
    if (suffix.isEmpty() && names && names->count() >= 1) {
        title = *names->at(0);
        title.append(kChange);
    }
    if (!m_allGroupIndependent)
        for (auto it = m_changedGroups.begin(); !it.atEnd(); it.next())
            appendGroup(title, it->key);
    return title;
}

} // namespace brm
