#pragma once
// The editor's view of one audio parameter, as UI parameters see it: reads,
// conversions, edits, resets and undo brackets. CParamBridgeAudio is the
// implementation that follows a parameter of the audio side.
//
// Indices: group g, element e and component c are signed; component c counts
// from 0 to element size - 1. Value records of the UI side hold four doubles
// (component c at position c).
#include "Core/Streams/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioParamInfo;

class CParamBridge : public CObject {
public:
    /// The number of doubles of one value record of the UI side.
    static constexpr int32_t kRecordSize = 4;

    virtual double toPlain(double norm, int32_t c) = 0;
    virtual CString& normToText(CString& out, double norm, int32_t c, int32_t mode) = 0;
    virtual double toNormalised(double plain, int32_t c) = 0;
    virtual CString& plainToText(CString& out, double plain, int32_t c, int32_t mode) = 0;
    virtual void copyGroup(int32_t source, int32_t target, int32_t undoId) = 0;
    virtual void endChange() = 0;
    /// Writes min(element size, 4) normalised components to `out`.
    virtual void getNormValues(int32_t g, int32_t e, double* out) = 0;
    virtual double getDefaultNormValue(int32_t e, int32_t c) = 0;
    virtual double getDefaultPlainValue(int32_t e, int32_t c) = 0;
    /// The text mode that replaces a negative one.
    virtual int32_t getDefaultTextMode() { return 0; }
    virtual CString& getDefaultText(CString& out, int32_t e, int32_t c, int32_t mode) = 0;
    virtual int32_t getElementCount(int32_t g) = 0;
    virtual int32_t getElementSize() = 0;
    virtual bool isChanged() = 0;
    virtual double getMaxValue(int32_t c) = 0;
    virtual double getMinValue(int32_t c) = 0;
    virtual const CAudioParamInfo& getParamInfo() = 0;
    /// Writes min(element size, 4) plain components to `out`.
    virtual void getPlainValues(int32_t g, int32_t e, double* out) = 0;
    virtual CString& getValueText(int32_t g, int32_t e, int32_t c, CString& out, int32_t mode) = 0;
    virtual const CBuffer& getRawValue(int32_t g, int32_t e, int32_t c) = 0;
    virtual bool isConnected() = 0;
    virtual bool isDiscrete(int32_t c) = 0;
    virtual bool isSingleGroup() = 0;
    virtual void resetValues(int32_t g, int32_t e, int32_t undoId, bool createUndo, bool useFirstElement) = 0;
    /// One element from a record of normalised components.
    virtual void setNormValue(int32_t g, int32_t e, const double* norm) = 0;
    /// `count` elements from `count` records (4 doubles each).
    virtual void setNormValues(int32_t g, int32_t first, int32_t count, const double* records, bool isReplacing) = 0;
    /// One element from a record of plain components.
    virtual void setPlainValue(int32_t g, int32_t e, const double* plain) = 0;
    virtual void setTextValue(int32_t g, int32_t e, int32_t c, const CString& text) = 0;
    virtual void setRawValue(int32_t g, int32_t e, int32_t c, const CBuffer& block) = 0;
    virtual void setUndoId(int32_t id) = 0;
    /// Opens the bridge's own undo entry; `groups` (may be null) lists the
    /// groups the title names instead of g.
    virtual void beginChange(int32_t g, bool flag, int32_t number, const int32_t* groups, int32_t groupCount) = 0;
};

} // namespace brm
