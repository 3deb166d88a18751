#pragma once
// Parameter information: the complete description of one parameter apart
// from its current values.
//
// Its shape (the format block: element size, data type, single-group and
// single-element flags, revision), its behaviour flags, its names, one
// converter per component with the component's minimum and maximum, the
// default values of every group, and the data items that string and raw
// default values name. A plain value class, embedded in parameter
// definitions (filled by CAudioParamDef::init through the three parse
// operations), in parameter value objects (a copy taken by assign, then
// marked set) and on the editor side (read from the data set that the
// "update-param-info" notice carries).
//
// Values: each group holds element count × element size doubles, component
// c of element e at e × element size + c. For the string and raw data types
// each double is the id of an item in the information's data items.
//
// Data set (little-endian; strings as stream strings; f64 by its bits):
//   u32 version: 0 when the information is not set, and nothing follows; 1:
//   u32 global, storable, persistent, discrete, undo-disabled flags (1 / 0),
//   string visual name, parameter name, registry name,
//   u32 element size E, data type, single-group, single-element, revision,
//   E × (string converter name, f64 minimum, f64 maximum),
//   u32 group count G, then
//     data type 0:    G × (u32 value count N, N × f64)
//     data type 1, 2: a data-item set (CAudioParamData), then
//                     G × (u32 value count N, N × u32 item id)
// Item ids are renumbered 1, 2, 3 ... in value order on both sides.
//
// Threads: no lock; the holder guards the information (the parameter's
// lock, the editor's thread). The converters are objects of the shared tree,
// not owned, valid until unload.
#include "Audio/Presets/CAudioParamData.h"
#include "Core/Base/CArray.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstdint>

namespace brm {

class CAudioParamConverter;

/// Data type codes of parameter values.
enum CAudioParamDataType : int32_t {
    kParamFloat = 0,
    kParamString = 1,
    kParamRaw = 2,
};

/// The shape of a parameter's values, carried together by information,
/// value storages and update records; an update applies only where its
/// block matches.
struct CAudioParamFormat {
    int32_t elementSize = 0;
    int32_t dataType = kParamFloat;
    bool singleGroup = false;
    bool singleElement = false;
    uint32_t revision = 0;

    bool operator==(const CAudioParamFormat&) const = default;
};

class CAudioParamInfo {
public:
    /// The default values of one group (16 doubles inline).
    using Group = CArray<double, 16>;
    /// The upper bound of string and raw components (2^23).
    static constexpr double kDataMaxValue = 8388608.0;

    /// Empty: not set, element size 0, data type 0, empty names and lists.
    CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    // --- Parsing (the definition's init, in this order) ----------------------

    /// Resolves every converter name from the shared root and appends the
    /// converters. Fails on an empty name, a name that finds no object or an
    /// object that is no converter (ConverterNotFound), and when fewer
    /// converters than the element size result (NotEnoughConverters).
    CError parseConverterNames();
    /// Sets the minimum and maximum lists to element-size entries: 0 and 2^23
    /// for string and raw data; otherwise the first element-size pieces of
    /// each text (split at spaces, empty pieces dropped) read by each
    /// component's converter. Fails when a text has too few pieces, and at
    /// the first component whose maximum equals its minimum.
    CError convertMinMaxValues(const CString& minText, const CString& maxText);
    /// Appends the default-value groups of a text: groups separated by ";",
    /// elements by ",", and components by " " (only when the element size is
    /// 2 or more). Float values are read by each component's converter;
    /// string values become string items, raw values empty raw items, each
    /// default double holding the item's id. Fails on an empty value, a
    /// component beyond the element size or a value that does not convert
    /// (Error), and on an element cut short (NoElements, at the index of the
    /// separator).
    CError parseDefValues(const CString& text);

    // --- Data set and copies -----------------------------------------------

    /// Writes the data set (version 0 when not set).
    CError save(COutputStream& stream) const;
    /// Replaces the content with a data set read from the stream and
    /// resolves the converter names again. The set flag is cleared first and
    /// set only after a complete read; a failing read leaves the fields read
    /// so far replaced. Before allocating it checks what the writer
    /// guarantees: element size 1 or more (1 for string and raw), data type 0
    /// to 2, counts within the bytes left, value counts that are multiples of
    /// the element size, and item ids present in the data-item set.
    CError load(CInputStream& stream);
    /// Deep copy of every field (the converters as the same pointers).
    void assign(const CAudioParamInfo& other);

    // --- Fields ----------------------------------------------------------------

    bool isSet() const { return m_isSet; }
    void setSet(bool set) { m_isSet = set; }

    const CAudioParamFormat& format() const { return m_format; }
    int32_t elementSize() const { return m_format.elementSize; }
    void setElementSize(int32_t size) { m_format.elementSize = size; }
    int32_t dataType() const { return m_format.dataType; }
    void setDataType(int32_t type) { m_format.dataType = type; }
    bool isSingleGroup() const { return m_format.singleGroup; }
    void setSingleGroup(bool value) { m_format.singleGroup = value; }
    bool isSingleElement() const { return m_format.singleElement; }
    void setSingleElement(bool value) { m_format.singleElement = value; }
    uint32_t revision() const { return m_format.revision; }
    void setRevision(uint32_t revision) { m_format.revision = revision; }

    bool isGlobal() const { return m_global; }
    void setGlobal(bool value) { m_global = value; }
    bool isStorable() const { return m_storable; }
    void setStorable(bool value) { m_storable = value; }
    bool isPersistent() const { return m_persistent; }
    void setPersistent(bool value) { m_persistent = value; }
    bool isDiscrete() const { return m_discrete; }
    void setDiscrete(bool value) { m_discrete = value; }
    bool isUndoDisabled() const { return m_undoDisabled; }
    void setUndoDisabled(bool value) { m_undoDisabled = value; }

    const CString& visualName() const { return m_visualName; }
    void setVisualName(const CString& name) { m_visualName = name; }
    const CString& paramName() const { return m_paramName; }
    void setParamName(const CString& name) { m_paramName = name; }
    const CString& registryName() const { return m_registryName; }
    void setRegistryName(const CString& name) { m_registryName = name; }

    /// One object path per component.
    CStringPtrArray& converterNames() { return m_converterNames; }
    const CStringPtrArray& converterNames() const { return m_converterNames; }
    /// The converters resolved from the names.
    int32_t converterCount() const { return m_converters.count(); }
    /// The converter of component c, or null outside the list.
    CAudioParamConverter* converter(int32_t c) const {
        return c >= 0 && c < m_converters.count() ? m_converters[c] : nullptr;
    }

    /// The bounds of component c; 0 outside the lists.
    double minValue(int32_t c) const { return c >= 0 && c < m_minValues.count() ? m_minValues[c] : 0.0; }
    double maxValue(int32_t c) const { return c >= 0 && c < m_maxValues.count() ? m_maxValues[c] : 0.0; }
    const CArray<double, 4>& minValues() const { return m_minValues; }
    const CArray<double, 4>& maxValues() const { return m_maxValues; }

    /// The default-value groups.
    int32_t groupCount() const { return m_defGroups.count(); }
    const Group& group(int32_t g) const { return *m_defGroups[g]; }

    /// The items that string and raw default values name.
    CAudioParamData& data() { return m_data; }
    const CAudioParamData& data() const { return m_data; }

private:
    // The writing steps of save for a set data set: the version and the
    // fields, each component's converter name and bounds, and the default
    // value groups (string and raw values with their items).
    CError saveHeader(COutputStream& stream) const;
    CError saveComponents(COutputStream& stream) const;
    CError saveGroups(COutputStream& stream) const;
    // The reading steps of load after the version.
    CError loadComponents(CInputStream& stream);
    CError loadGroups(CInputStream& stream);

    bool m_isSet = false;
    CAudioParamFormat m_format;
    bool m_global = false;
    bool m_storable = false;
    bool m_persistent = false;
    bool m_discrete = false;
    bool m_undoDisabled = false;
    CString m_visualName;
    CString m_paramName;
    CString m_registryName;
    CStringPtrArray m_converterNames;
    CArray<CAudioParamConverter*, 4> m_converters;
    CArray<double, 4> m_maxValues;
    CArray<double, 4> m_minValues;
    CPtrArray<Group> m_defGroups;
    CAudioParamData m_data;
};

} // namespace brm
