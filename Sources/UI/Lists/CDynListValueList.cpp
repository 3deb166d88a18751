#include "UI/Lists/CDynListValueList.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObjectClassRecord.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CDynListValueList";
constexpr int32_t kLineHandlerValuesChanged = 31;
constexpr int32_t kLineInit = 48;
constexpr int32_t kLineOnValuesChanged = 71;
constexpr int32_t kLineBindList = 140;

const CString& valuesChanged() {
    static const CString name("values-changed");
    return name;
}

} // namespace

CObject* CDynListValueList::create(CObjectClassRecord* record) { return createObjectOf<CDynListValueList>(record); }

CError CDynListValueList::entryValuesChanged(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CDynListValueList*>(object)->onValuesChanged(args))
        return makeError(std::move(error), kReportedPath, kLineHandlerValuesChanged, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CDynListValueList::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt(valuesChanged());
    e.handler = nullptr;
    e.handlerWithArgs = &CDynListValueList::entryValuesChanged;
    e.takesArguments = 1;
}

bool CDynListValueList::provideCreator() {
    return CFactoryTable::provide(kTag, &CDynListValueList::create, &CDynListValueList::registerEvents);
}

CError CDynListValueList::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_valueList.init(this, CString("value-list"), valuesChanged());
    m_valueList.setReportMissing(true);
    // Adding the relayed event resolves the link at once (and runs the
    // change handling when it finds the value list).
    m_valueList.addListenedEvent(valuesChanged(), valuesChanged());
    return nullptr;
}

CError CDynListValueList::onValuesChanged(CAttrList*) {
    if (CError error = listUpdated())
        return makeError(std::move(error), kReportedPath, kLineOnValuesChanged, fullName(), CString::empty());
    return nullptr;
}

void CDynListValueList::fillItems(int32_t listId, CStringPtrArray& texts) {
    CValueList* list = m_valueList.getOrNull();
    if (!list)
        return;
    const CStringPtrArray& entries = list->values();
    const CString& separator = list->separatorChar();
    for (int32_t i = 0; i < entries.count(); ++i) {
        const CString entry = entries[i] ? *entries[i] : CString();
        int32_t value = i;
        CString title(entry);
        const int32_t p = CValueList::findLastSeparator(entry, separator);
        if (p >= 0) {
            title = entry.mid(0, p);
            // Only the separator's first character is skipped: with a
            // longer separator the value part starts with its rest and reads
            // as no number.
            bool ok = false;
            const int32_t parsed = entry.mid(p + 1).toInt(i, &ok);
            if (ok)
                value = parsed;
        }
        recordOf(listId, i).value = value;
        texts.add(title);
    }
}

CError CDynListValueList::bindList(CObject* owner, CTargetListened<CDynListObject*>& link, const CString& attribute,
                                   const CString& event) {
    // The stand-in a previous binding made for this owner, if any: released
    // once the new binding stands.
    CDynListValueList* previous = nullptr;
    if (link.owner() == owner && !link.byAttribute() && !link.name().isEmpty()) {
        auto* made = dynamic_cast<CDynListValueList*>(owner->resolvePath(link.name()));
        if (made && made->parent() == owner)
            previous = made;
    }

    CObject* named = owner->resolvePath(owner->getAttr(attribute));
    CDynListValueList* child = nullptr;
    if (auto* valueList = dynamic_cast<CValueList*>(named)) {
        CAttrList pending;
        pending.setText(CString("value-list"), valueList->fullName());
        if (CError error = owner->createChild(child, owner->getAttr(CString("dynlist-value-list-tag")),
                                              CString(kChildName), true, &pending)) {
            if (child)
                CObject::releaseTree(child);
            return makeError(std::move(error), kReportedPath, kLineBindList, CString::empty(), CString::empty());
        }
    }
    // The link lets go of what it listened to before it is set up again.
    if (link.stored())
        link.setTarget(nullptr);
    if (child) {
        link.initPath(owner, child->fullName(), event);
        link.setReportMissing(true);
    } else {
        link.init(owner, attribute, event);
    }
    // The relayed event is entered before the first resolution: the change
    // event runs inside it, and a handler that reads the link there (the
    // button's value state does) would otherwise link it early and leave
    // it listening to nothing.
    if (!event.isEmpty())
        link.addListenedEvent(CString(CDynListObject::kUpdatedEvent), event);
    link.getOrNull();
    if (previous && previous != link.stored())
        CObject::releaseTree(previous);
    return nullptr;
}

} // namespace brm
