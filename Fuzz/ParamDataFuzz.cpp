// The parameter data sets (CAudioParamData::load: data items; and
// CAudioParamInfo::load: a parameter's information, its converters named by
// path) and the global-setting texts of the plug-in core, read from the
// stores and turned into values by a parameter's converter
// (CAudioWrapper::CGlobalParam: one stream string, then textToPlain).
//
// Input: one byte choosing the reader (byte % 3) and, for the data sets, the
// stream kind (byte / 3: resident, copying, streaming), then the
// bytes; for a setting text one more byte chooses the setting. Each input
// sees a shared tree holding the converters as the shared document declares
// them under "audio.paramcvt".
// Properties: a data set either fails with an error list or loads into a
// set that saves into bytes that load into a set saving the same bytes, an
// information loaded is complete (a converter, bounds and whole element
// groups per component; data items for the ids of string and raw values);
// a setting text the converter accepts gives a finite value within the
// setting's bounds (a whole number for an on/off setting).
#include "FuzzSupport.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace brm;
using namespace brm::fuzz;

namespace {

struct ConverterDecl {
    const char* name;
    const char* tag;
    std::vector<std::pair<const char*, const char*>> attributes;
};

// The converters of the shared document's "audio.paramcvt" that parameters
// and global settings name.
const std::vector<ConverterDecl>& documentConverters() {
    static const std::vector<ConverterDecl> decls = {
        {"gain", "audio:cvt-gain", {{"decimals", "1"}, {"label", "dB"}}},
        {"enum", "audio:cvt-enum", {{"is-discrete", "true"}}},
        {"enum-enable", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Off;On"}}},
        {"freq", "audio:cvt-freq", {{"label", "Hz"}}},
        {"real", "audio:cvt-real", {{"decimals", "2"}}},
        {"percent", "audio:cvt-percent", {{"label", "%"}}},
        {"time",
         "audio:cvt-time",
         {{"is-log", "false"}, {"scale", "0.001"}, {"is-exact", "false"}, {"is-precise", "false"}, {"label", "ms"}}},
        {"ratio", "audio:cvt-ratio", {{"decimals", "1"}}},
        {"text", "audio:cvt-text", {{"is-discrete", "true"}}},
        {"pan", "audio:cvt-pan", {}},
        {"bw", "audio:cvt-bw", {{"label", "Oct"}}},
    };
    return decls;
}

// The plug-in core's global settings: converter, bounds, on/off.
// (The texts of Gfx/SharedData.xml's definitions.)
struct Setting {
    const char* converter;
    const char* minText;
    const char* maxText;
    bool onOff;
};
const Setting kSettings[] = {
    {"enum-enable", "0", "1", true}, // lp-oversampling-enable, denorm-enable
    {"time", "1", "1000", false},    // integration-time
    {"time", "0", "5000", false},    // release-time
    {"time", "100", "10000", false}, // peak-level-hold-time
};

void buildTree(CObject* shared) {
    static const bool registered = [] {
        FUZZ_CHECK(CAudioParamConverter::provideFactories());
        CObject::registerBaseClassRecord();
        for (const CFactoryEntry* e = CFactoryTable::entries(); e->creator; ++e) {
            if (std::strncmp(e->tag, "audio:cvt-", 10) != 0 || creatorRegistry().find(e->tag))
                continue;
            auto* record = new CObjectClassRecord();
            e->registration(record);
            FUZZ_CHECK(!failed(CObject::registerCreator(e->tag, e->creator, record)));
        }
        return true;
    }();
    (void)registered;
    CObject* audio = nullptr;
    CObject* paramcvt = nullptr;
    FUZZ_CHECK(!failed(shared->addChild(audio, CString("core:object"), CString("audio"), false)));
    FUZZ_CHECK(!failed(audio->addChild(paramcvt, CString("core:object"), CString("paramcvt"), false)));
    for (const ConverterDecl& decl : documentConverters()) {
        CObject* child = nullptr;
        FUZZ_CHECK(!failed(paramcvt->addChild(child, CString(decl.tag), CString(decl.name), false)), "%s", decl.name);
        for (const auto& [name, value] : decl.attributes)
            FUZZ_CHECK(!failed(child->setAttr(CString(name), CString(value), false)));
        FUZZ_CHECK(!failed(child->init()) && !failed(child->createChildren()) && !failed(child->initChilds()), "%s",
                   decl.name);
    }
}

template <class T>
std::vector<uint8_t> savedBytes(const T& object) {
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(object.save(out)), "a loaded set does not save");
    return bytesOf(out);
}

template <class T>
bool loads(T& object, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return !failed(object.load(reader));
}

template <class T, class Check>
void checkSet(ReaderKind kind, const uint8_t* data, size_t size, Check check) {
    T object;
    std::unique_ptr<CInputStream> reader = makeReader(kind, data, size);
    if (failed(object.load(*reader)))
        return;
    check(object);
    const std::vector<uint8_t> saved = savedBytes(object);
    T again;
    FUZZ_CHECK(loads(again, saved), "a saved set does not load");
    FUZZ_CHECK(savedBytes(again) == saved, "a set does not survive saving");
}

void checkInfo(const CAudioParamInfo& info) {
    if (!info.isSet())
        return;
    const int32_t size = info.elementSize();
    FUZZ_CHECK(size >= 1 && info.dataType() >= 0 && info.dataType() <= 2);
    FUZZ_CHECK(info.converterCount() == size && info.converterNames().count() == size);
    FUZZ_CHECK(info.minValues().count() == size && info.maxValues().count() == size);
    for (int32_t g = 0; g < info.groupCount(); ++g) {
        const CAudioParamInfo::Group& group = info.group(g);
        FUZZ_CHECK(group.count() % size == 0, "a group of %d values for %d components", group.count(), size);
        if (info.dataType() != kParamFloat)
            for (double value : group)
                FUZZ_CHECK(info.data().contains(CAudioParamData::idOfValue(value)), "a value without its item");
    }
}

// The information of a float setting with one component, made as the
// plug-in's definition makes it: the converter by path, the bounds from the
// definition's texts through it.
std::unique_ptr<CAudioParamInfo> settingInfo(const Setting& setting) {
    auto info = std::make_unique<CAudioParamInfo>();
    info->setElementSize(1);
    info->setDataType(kParamFloat);
    CString path("audio.paramcvt.");
    path.append(CString(setting.converter));
    info->converterNames().add(path);
    FUZZ_CHECK(!failed(info->parseConverterNames()), "no converter %s", setting.converter);
    FUZZ_CHECK(!failed(info->convertMinMaxValues(CString(setting.minText), CString(setting.maxText))));
    info->setParamName(CString("setting"));
    info->setSet(true);
    return info;
}

void checkSettingText(uint8_t choice, const uint8_t* data, size_t size) {
    const Setting& setting = kSettings[choice % std::size(kSettings)];
    const std::unique_ptr<CAudioParamInfo> info = settingInfo(setting);
    CString text;
    CMemoryReader reader(data, int32_t(size));
    reader.readString(text).drop(); // a damaged text is used as far as it was read
    bool ok = false;
    const double value = info->converter(0)->textToPlain(*info, 0, text, &ok);
    if (!ok)
        return;
    const double minimum = info->minValues()[0];
    const double maximum = info->maxValues()[0];
    FUZZ_CHECK(std::isfinite(value) && value >= std::min(minimum, maximum) && value <= std::max(minimum, maximum),
               "setting value %.17g outside %g..%g", value, minimum, maximum);
    if (setting.onOff)
        FUZZ_CHECK(value == 0.0 || value == 1.0, "on/off setting value %.17g", value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t selector = input.byte();
    CObject* shared = new CObject();
    shared->setUpRoot();
    CObject::setSharedRoot(shared);
    buildTree(shared);
    const ReaderKind kind = readerKindOf(uint8_t(selector / 3));
    switch (selector % 3) {
    case 0:
        checkSet<CAudioParamData>(kind, input.rest(), input.restSize(), [](const CAudioParamData& set) {
            for (auto it = set.items().begin(); !it.atEnd(); it.next())
                FUZZ_CHECK(it->key <= set.lastId(), "an item id above the last id");
        });
        break;
    case 1:
        checkSet<CAudioParamInfo>(kind, input.rest(), input.restSize(), checkInfo);
        break;
    default: {
        const uint8_t choice = input.byte();
        checkSettingText(choice, input.rest(), input.restSize());
        break;
    }
    }
    CObject::setSharedRoot(nullptr);
    CObject::releaseTree(shared);
    return 0;
}
