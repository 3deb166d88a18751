#pragma once
// A parameter bridge ("ui:param-bridge"): the editor's copy of one audio
// parameter, bound through the interface client ("interface-client", an
// object path) to the parameter named by "param".
//
// Reads: the parameter information and a local copy of every group's
// elements and of the default elements, changed only by the audio side's
// updates (each announced as "param-change" with "group", "element-offset",
// "element-count" and "is-replacing"). An element that a group lacks reads
// the default element of that index, or default element 0.
//
// Writes: every edit goes to the audio side as "change-param" (with the held
// undo entry id, -1 none); resets as "reset-param"; undo brackets as
// "create-undo-data", "submit-undo-data" and "remove-undo-data". The edit
// shows in the local copy only when the audio side's echo arrives.
//
// Connected: the parameter information is valid. Most operations do nothing
// (or give neutral values: 0.0, 0.5 for a normalised default, empty texts)
// while not connected.
//
// Bounds: component indices outside the element size and records longer
// than four doubles never index memory; updates beyond the storage bounds
// and strings beyond the link's limit are not sent.
//
// Threads: UI thread only; no lock.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CParamBridge.h"

#include <cstdint>

namespace brm {

class CParamBridgeAudio : public CParamBridge, public CAudioInterfaceParamListener {
public:
    static constexpr const char* kTag = "ui:param-bridge";
    /// The largest string the link carries (UTF-8 bytes).
    static constexpr int64_t kMaxStringBytes = 61440;

    CParamBridgeAudio() = default;
    /// Unlistens when still registered (a tree whose build failed skips
    /// release).
    ~CParamBridgeAudio() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names, then "param" and "reset".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError init() override;
    void release() override;

    // --- Reads and conversions --------------------------------------------------
    double toPlain(double norm, int32_t c) override;
    CString& normToText(CString& out, double norm, int32_t c, int32_t mode) override;
    double toNormalised(double plain, int32_t c) override;
    CString& plainToText(CString& out, double plain, int32_t c, int32_t mode) override;
    void getNormValues(int32_t g, int32_t e, double* out) override;
    double getDefaultNormValue(int32_t e, int32_t c) override;
    double getDefaultPlainValue(int32_t e, int32_t c) override;
    CString& getDefaultText(CString& out, int32_t e, int32_t c, int32_t mode) override;
    int32_t getElementCount(int32_t g) override;
    int32_t getElementSize() override { return m_values.elementSize(); }
    bool isChanged() override { return m_changed; }
    double getMaxValue(int32_t c) override;
    double getMinValue(int32_t c) override;
    const CAudioParamInfo& getParamInfo() override { return m_info; }
    void getPlainValues(int32_t g, int32_t e, double* out) override;
    CString& getValueText(int32_t g, int32_t e, int32_t c, CString& out, int32_t mode) override;
    const CBuffer& getRawValue(int32_t g, int32_t e, int32_t c) override;
    bool isConnected() override { return m_info.isSet(); }
    bool isDiscrete(int32_t c) override;
    bool isSingleGroup() override { return m_info.isSingleGroup(); }

    // --- Changes ------------------------------------------------------------------
    void copyGroup(int32_t source, int32_t target, int32_t undoId) override;
    void endChange() override;
    void resetValues(int32_t g, int32_t e, int32_t undoId, bool createUndo, bool useFirstElement) override;
    void setNormValue(int32_t g, int32_t e, const double* norm) override;
    void setNormValues(int32_t g, int32_t first, int32_t count, const double* records, bool isReplacing) override;
    void setPlainValue(int32_t g, int32_t e, const double* plain) override;
    void setTextValue(int32_t g, int32_t e, int32_t c, const CString& text) override;
    void setRawValue(int32_t g, int32_t e, int32_t c, const CBuffer& block) override;
    void setUndoId(int32_t id) override;
    void beginChange(int32_t g, bool flag, int32_t number, const int32_t* groups, int32_t groupCount) override;

    /// "param": stops listening, then listens to the named parameter.
    virtual CError attrParam(CAttrValue* value);
    /// "reset": "group", "element", "undo-id" (text), "do-create-undo",
    /// "use-first-element".
    virtual CError onReset(CAttrList* args);

    // --- Listener side ------------------------------------------------------------
    CError onParamInfo(CInputStream& stream) override;
    void onParamUpdate(const CAudioParamUpdate& update) override;

    /// The zero-based index of a name's suffix after its last ';' (the suffix
    /// minus 1; -1 when unreadable; 0 without ';').
    static int32_t parseIndexSuffix(const CString& name);
    /// Reads an integer: optional '-', then "0x"/"0X"/'#'/'$' and hex digits,
    /// or decimal digits. Wraps in 32 bits.
    static bool parseInteger(const CString& text, int32_t& out);

    int32_t listenerId() const { return m_listenerId; }
    int32_t undoId() const { return m_undoId; }
    const CAudioParamStorage& localValues() const { return m_values; }

private:
    static CError entryParam(CObject* object, CAttrValue* value);
    static CError entryReset(CObject* object, CAttrList* args);

    // Element lookup: the element's values, or null (no defaults).
    const double* lookup(int32_t g, int32_t e) const;
    // The converter of component c when connected and c is inside the
    // element size, else null.
    CAudioParamConverter* converterOf(int32_t c) const;
    // Whether c is a component of the parameter information.
    bool validComponent(int32_t c) const { return c >= 0 && c < m_info.elementSize(); }
    // The common body of the set operations.
    void setValues(int32_t g, int32_t offset, int32_t count, const double* values, bool isReplacing,
                   const CAudioParamData* items = nullptr);
    // Sends one element: the looked-up element with component c replaced.
    void sendComponent(int32_t g, int32_t e, int32_t c, double value, const CAudioParamData* items);
    // The record's value format and items.
    void fillFormat(CAudioParamUpdate& record, const CAudioParamData* items) const;
    void sendChange(const CAudioParamUpdate& record, int32_t undoId);
    CString groupLabel(CAudioInterfaceClient& client, int32_t g);

    int32_t m_listenerId = -1;
    bool m_changed = false;
    CAudioParamInfo m_info;
    CAudioParamStorage m_values;
    int32_t m_undoId = -1;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace brm
