/*
 * Reads and writes typed values in a list by attribute name. The reads look the name up without
 * inserting it and leave conversion to the value, which caches the result, so reading a const list
 * can still write to it. The stores insert an absent name first, then overwrite its value.
 */
#include "Core/Objects/CAttrList.h"

namespace brm {

double CAttrList::getDouble(const CString& name) const {
    CAttrValue* v = findValue(name);
    return v ? v->getDouble() : 0.0;
}

int32_t CAttrList::getInt(const CString& name) const {
    CAttrValue* v = findValue(name);
    return v ? v->getInt() : 0;
}

bool CAttrList::getBool(const CString& name) const {
    CAttrValue* v = findValue(name);
    return v ? v->getBool() : false;
}

const CString& CAttrList::getText(const CString& name) const {
    CAttrValue* v = findValue(name);
    return v ? CAttr::getString(*v) : CString::empty();
}

CAttrValue& CAttrList::setText(const CString& name, const CString& text) {
    CAttrValue& v = getOrAdd(name);
    v.setText(text);
    return v;
}

CAttrValue& CAttrList::setFromString(const CString& name, const CString& text) {
    CAttrValue& v = getOrAdd(name);
    v.setFromString(text);
    return v;
}

CAttrValue& CAttrList::setInt(const CString& name, int32_t value) {
    CAttrValue& v = getOrAdd(name);
    v.setInt(value);
    return v;
}

} // namespace brm
