/*
 * Turns the attributes of a parameter definition into a filled parameter information. init first
 * stores the format and the flags, then resolves the converters, then parses the bounds and last
 * the default values, because the later parses use what the earlier ones stored. The first failure
 * ends init with an error that carries this class's position, and m_info stays partly filled.
 */
#include "Audio/Params/CAudioParamDef.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CInputStream.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamDef";

// Error sites of this file.
constexpr int32_t kLineInit = 27;
constexpr int32_t kLineInvalidElementSize = 33;
constexpr int32_t kLineElementSizeStr = 45;
constexpr int32_t kLineConverters = 78;
constexpr int32_t kLineMinMax = 82;
constexpr int32_t kLineDefValues = 85;
constexpr int32_t kLineNoDefValues = 88;

int32_t dataTypeOf(const CString& text) {
    if (text == CString("string") || text == CString("str") || text == CString("1"))
        return kParamString;
    if (text == CString("raw"))
        return kParamRaw;
    // There is no failure result: a missing or unknown type becomes float, and the bounds and
    // defaults are then read as numbers through the converters.
    return kParamFloat;
}

// The object's own name: the last piece of its full name (the "name"
// attribute is typed, so a name such as "007" would not survive it).
CString localNameOf(const CString& fullName) {
    // For "main.osc.gain" start moves to 5 and then to 9, which leaves "gain". A name without a
    // dot keeps start at 0 and is returned whole.
    int32_t start = 0;
    for (int32_t i = fullName.findChar('.'); i >= 0; i = fullName.findChar('.', i + 1))
        start = i + 1;
    return fullName.mid(start);
}

} // namespace

CError CAudioParamDef::init() {
    const CString& context = fullName();
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, context, CString::empty());

    const int32_t elementSize = getIntAttr("element-size");
    m_info.setElementSize(elementSize);
    // The message quotes the attribute's own text and not the converted number, so the reader sees
    // what was written.
    if (elementSize < 1)
        return makeError(nullptr, kReportedPath, kLineInvalidElementSize, context,
                         "@brmstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                         getAttr("element-size"));

    const int32_t dataType = dataTypeOf(getAttr("data-type"));
    m_info.setDataType(dataType);
    // A string or raw value is a single data item, so it has one component. CAudioParamInfo::load
    // holds data sets to the same rule.
    if (dataType != kParamFloat && elementSize > 1)
        return makeError(nullptr, kReportedPath, kLineElementSizeStr, context,
                         "@brmstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                         "specified.",
                         decimalText(elementSize));

    m_info.setSingleGroup(getBoolAttr("is-single-group"));
    m_info.setSingleElement(getBoolAttr("is-single-element"));
    const bool persistent = getBoolAttr("is-persistent");
    m_info.setPersistent(persistent);
    // Persistence outranks storage: with both attributes true the parameter ends up persistent,
    // not storable, and global.
    const bool storable = persistent ? false : getBoolAttr("is-storable");
    m_info.setStorable(storable);
    m_info.setGlobal(persistent || storable ? true : getBoolAttr("is-global"));
    m_info.setDiscrete(getBoolAttr("is-discrete"));
    m_info.setUndoDisabled(getBoolAttr("is-undo-disabled"));

    m_info.setVisualName(getAttr("visual-name"));
    m_info.setParamName(localNameOf(context));
    m_info.setRegistryName(getAttr("param-registry"));

    // One converter name per component; a missing numbered one is empty.
    m_info.converterNames().add(getAttr("converter"));
    // The first component uses the plain name, so numbering starts at 2: an element size of 3
    // reads "converter", "converter2" and "converter3". A missing one still takes its place, which
    // keeps index k on component k, and parseConverterNames then reports it as not found.
    for (int32_t k = 2; k <= elementSize; ++k) {
        CString name("converter");
        CString number;
        name.append(number.setInt(k));
        m_info.converterNames().add(getAttr(name));
    }

    // These three calls depend on their order: bounds and float defaults are converted by the
    // converters resolved here, and a converter may look at the bounds while it reads a default.
    if (CError error = m_info.parseConverterNames())
        return makeError(std::move(error), kReportedPath, kLineConverters, context, CString::empty());
    if (CError error = m_info.convertMinMaxValues(getAttr("min-values"), getAttr("max-values")))
        return makeError(std::move(error), kReportedPath, kLineMinMax, context, CString::empty());
    if (CError error = m_info.parseDefValues(getAttr("def-values")))
        return makeError(std::move(error), kReportedPath, kLineDefValues, context, CString::empty());
    if (m_info.groupCount() == 0)
        return makeError(nullptr, kReportedPath, kLineNoDefValues, context,
                         "@brmstr_CAudioParamDef_init_NoDefValues No default values specified.");
    return nullptr;
}

bool CAudioParamDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioParamDef>, &CObject::registerEvents);
}

} // namespace brm
