#pragma once
// A parameter registry with one stored float parameter ("gain") and a
// preset-name parameter, under its own instance root: what the host-chunk
// fuzz target reads chunks into and what brm_fuzz_seeds writes its chunks
// from.
#include "FuzzSupport.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Core/Objects/CObjectClassRecord.h"

namespace brm::fuzz::hostchunk {

inline void tag(const char* name, CObjectCreator creator) {
    if (creatorRegistry().find(name))
        return;
    auto* record = new CObjectClassRecord();
    CObject::registerEvents(record);
    FUZZ_CHECK(!failed(CObject::registerCreator(name, creator, record)));
}

inline CObject* add(CObject* parent, const char* name, const char* tagName) {
    CObject* child = nullptr;
    FUZZ_CHECK(!failed(parent->addChild(child, tagName, name, false)));
    return child;
}

inline void setAttrs(CObject* object, std::initializer_list<std::pair<const char*, const char*>> attributes) {
    for (const auto& [k, v] : attributes)
        FUZZ_CHECK(!failed(object->setAttr(k, v, false)), "attribute %s", k);
}

struct Instance {
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioParamRegistry* registry = nullptr;

    Instance() {
        CObject::registerBaseClassRecord();
        tag("fuzz:plain", &CObject::create);
        tag("fuzz:cvt", &createObjectOf<CAudioParamConverterReal>);
        tag("fuzz:def", &createObjectOf<CAudioParamDef>);
        tag("fuzz:env", &createObjectOf<CAudioEnv>);
        tag("fuzz:collector", &createObjectOf<CAudioParamCollector>);
        tag("fuzz:registry", &createObjectOf<CAudioParamRegistry>);
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        CObject* audio = add(shared, "audio", "fuzz:plain");
        FUZZ_CHECK(!failed(add(add(audio, "paramcvt", "fuzz:plain"), "real", "fuzz:cvt")->init()));
        CObject* modMain = add(audio, "modMain", "fuzz:plain");
        define(modMain, "gain", "true", "", "-100", "100", "0");
        define(modMain, "preset-name", "false", "string", "", "", "Init");

        root = new CObject();
        root->setUpRoot();
        auto* env = static_cast<CAudioEnv*>(add(root, "audio-env", "fuzz:env"));
        collector = static_cast<CAudioParamCollector*>(add(root, "param-collector", "fuzz:collector"));
        collector->setEnv(env);
        registry = static_cast<CAudioParamRegistry*>(add(root, "param-registry", "fuzz:registry"));
        setAttrs(registry, {{"hierarchy", "plugin.modMain"},
                            {"id", "MORV"},
                            {"is-master", "true"},
                            {"preset-naming", "Master preset"},
                            {"def-name-remap", "plugin=audio"},
                            {"param-collector", "^param-collector"},
                            {"preset-name-param", "plugin.modMain.preset-name"}});
        FUZZ_CHECK(!failed(registry->init()));
        FUZZ_CHECK(!failed(registry->initChilds()));
        collector->acquireParam("plugin.modMain.gain");
        collector->bindAll();
    }

    static void define(CObject* parent, const char* name, const char* storable, const char* type, const char* min,
                       const char* max, const char* defaults) {
        CObject* def = add(parent, name, "fuzz:def");
        setAttrs(def, {{"element-size", "1"},
                       {"data-type", type},
                       {"converter", "shared::audio.paramcvt.real"},
                       {"min-values", min},
                       {"max-values", max},
                       {"def-values", defaults},
                       {"is-storable", storable}});
        FUZZ_CHECK(!failed(def->init()));
    }

    // Sets the stored parameter (group 0, element 0).
    void setGain(double value) {
        CAudioParam* p = collector->acquireParam("plugin.modMain.gain");
        CAudioParamUpdate update;
        update.elementCount = 1;
        update.isReplacing = true;
        update.format = p->info().format();
        update.values = &value;
        p->update(update, nullptr, CAudioParamUpdateContext{});
    }

    // The session bank as the registry writes it, and the stored value.
    std::vector<uint8_t> state() {
        CMemoryWriteBuffer out;
        FUZZ_CHECK(!failed(registry->acquireBank(false, out)));
        std::vector<uint8_t> bytes = bytesOf(out);
        const double* v = collector->acquireParam("plugin.modMain.gain")->storage().elementValues(0, 0);
        const double value = v ? v[0] : -1000.0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
        return bytes;
    }
};

} // namespace brm::fuzz::hostchunk
