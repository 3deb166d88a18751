// The plug-in core's global-setting parameters: parameters kept in step with
// text items of the application-data stores (the stores read their own
// texts: CApplicationData::readText).
//
// Store writes never happen under a parameter lock: a parameter change only
// defers the write (CAudioParamNotifyScope::defer), which runs once every
// parameter lock of the change is released. The store then notifies the
// other instances' data bridges on this thread, and each takes its own
// instance's locks; holding ours meanwhile could deadlock against another
// instance doing the same in the other direction.
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brm {

CString& CAudioWrapper::readGlobalSetting(CApplicationData& store, CString& out, const CString& itemName,
                                          const CString& defaultText) {
    return store.readText(itemName, out, defaultText);
}

CAudioWrapper::CGlobalParam* CAudioWrapper::addGlobalParam() {
    auto* param = new CGlobalParam();
    m_globalParams.add(param);
    return param;
}

CAudioWrapper::CGlobalParam::CGlobalParam() { m_dataBridge.setHolder(this); }

CAudioWrapper::CGlobalParam::~CGlobalParam() { detach(); }

void CAudioWrapper::CGlobalParam::detach() {
    attach(nullptr, nullptr);
    m_dataBridge.attach(nullptr, nullptr);
}

void CAudioWrapper::CGlobalParam::init(CAudioParamCollector* collector, const CString& paramName,
                                       CApplicationData* store, const CString& itemName) {
    m_store = store;
    m_itemName = itemName;
    if (!collector || !store)
        return;
    m_param = collector->acquireParam(paramName);
    {
        platform::CriticalSectionLock lock(m_param->lock());
        const CAudioParamInfo& info = m_param->info();
        CAudioParamConverter* converter = info.isSet() ? info.converter(0) : nullptr;
        if (converter) {
            const double* d = m_param->defaultStorage().elementValues(0, 0);
            if (!d)
                d = m_param->storage().defaultElement(0);
            m_defaultText = converter->plainToText(info, 0, d ? d[0] : 0.0, m_param->storage().data(), 0);
        }
    }
    attach(collector, m_param);
    CString text;
    if (!store->readStoredText(itemName, text))
        text = m_defaultText;
    applyText(text);
    m_dataBridge.attach(store, &m_itemName);
}

void CAudioWrapper::CGlobalParam::applyText(const CString& text) {
    if (!m_param)
        return;
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    CAudioParamConverter* converter = info.isSet() ? info.converter(0) : nullptr;
    if (!converter || info.dataType() != kParamFloat || info.elementSize() != 1)
        return;
    bool ok = false;
    double value = converter->textToPlain(info, 0, text, &ok);
    if (!ok)
        return;
    CAudioParamUpdate record;
    record.group = 0;
    record.elementOffset = 0;
    record.elementCount = 1;
    record.format = info.format();
    record.values = &value;
    record.originator = this;
    m_param->update(record, &scope, CAudioParamUpdateContext{});
}

void CAudioWrapper::CGlobalParam::onParamChange(CBridgeRecord* record) {
    if (!record || record->sender == this || !m_param || !m_store)
        return;
    auto* change = static_cast<CAudioParamBridgeRecord*>(record);
    if (!change->scope)
        return;
    // The parameter is locked in the change's scope.
    const CAudioParamStorage& values = m_param->storage();
    if (!m_param->info().isSet() || values.groupCount() < 1 || values.elementCount(0) < 1)
        return;
    const double* v = values.elementValues(0, 0);
    if (!v)
        return;
    change->scope->defer(this, 0, v[0]);
}

void CAudioWrapper::CGlobalParam::runDeferredCall(uint32_t, double value) {
    if (!m_param || !m_store)
        return;
    CString text;
    {
        platform::CriticalSectionLock lock(m_param->lock());
        const CAudioParamInfo& info = m_param->info();
        CAudioParamConverter* converter = info.isSet() ? info.converter(0) : nullptr;
        if (!converter)
            return;
        text = converter->plainToText(info, 0, value, m_param->storage().data(), 0);
    }
    CMemoryWriteBuffer out;
    if (CErrorPtr error{out.writeString(text)})
        return;
    CBuffer bytes;
    out.getData(bytes, false);
    m_store->save(m_itemName, bytes, this, CApplicationData::kKindString);
}

void CAudioWrapper::CGlobalParam::CDataBridge::onDataChange(CBridgeRecord* record) {
    CGlobalParam* owner = holder();
    if (!owner || !owner->m_store || (record && record->sender == owner))
        return;
    CString text;
    owner->m_store->readText(owner->m_itemName, text, owner->m_defaultText);
    owner->applyText(text);
}

} // namespace brm
