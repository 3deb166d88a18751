#pragma once
// The class-record entries of the view layers: one small function per name
// that calls the layer's virtual operation and, when it fails, adds one
// position line of the layer's declaration file (Layer::kHandlerReportedPath, no
// context, no message). Events with arguments get an empty list when they
// are run without one. Private to the view layers' sources.
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm::viewentries {

template <class Layer, CError (Layer::*Operation)(CAttrValue*), int32_t Line>
CError attr(CObject* object, CAttrValue* value) {
    if (CError error = (static_cast<Layer*>(object)->*Operation)(value))
        return makeError(std::move(error), Layer::kHandlerReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

template <class Layer, CError (Layer::*Operation)(), int32_t Line>
CError event(CObject* object) {
    if (CError error = (static_cast<Layer*>(object)->*Operation)())
        return makeError(std::move(error), Layer::kHandlerReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

template <class Layer, CError (Layer::*Operation)(CAttrList*), int32_t Line>
CError eventWithArgs(CObject* object, CAttrList* args) {
    CAttrList empty;
    if (CError error = (static_cast<Layer*>(object)->*Operation)(args != nullptr ? args : &empty))
        return makeError(std::move(error), Layer::kHandlerReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

inline void addAttr(CObjectClassRecord* record, const char* name, CAttrHandler handler) {
    record->attrHandlerAt(CString(name)) = handler;
}

inline void addEvent(CObjectClassRecord* record, const char* name, CEventHandler handler) {
    CEventHandlerEntry& entry = record->eventHandlerAt(CString(name));
    entry = CEventHandlerEntry{};
    entry.handler = handler;
    entry.takesArguments = 0;
}

inline void addEvent(CObjectClassRecord* record, const char* name, CEventHandlerWithArgs handler) {
    CEventHandlerEntry& entry = record->eventHandlerAt(CString(name));
    entry = CEventHandlerEntry{};
    entry.handlerWithArgs = handler;
    entry.takesArguments = 1;
}

} // namespace brm::viewentries
