#pragma once
// Starts the library from the product's embedded resources and builds one
// plug-in instance from the shared document as the plug-in core does: the
// instance root, its "plugin" tree from the template that "shared::audio"
// names, the main and output processes linked, the host input feed, and the
// collector bound. A recorder on the main process keeps what leaves it.
#include "App/AppStartup.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Kernels/CZEPTAContextObject.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Terminals/CModOutput.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Application/CSystem.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brm::test {

inline std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += s.at(i) < 128 ? char(s.at(i)) : '?';
    return out;
}

inline std::string joined(const CError& list) {
    std::string out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out += text(*list->at(i)) + "\n";
    return out;
}

/// Fatal errors presented during the last startProduct.
inline int g_productFatalErrors = 0;

inline void countProductFatalError(CError* list) {
    ++g_productFatalErrors;
    list->drop();
    *list = nullptr;
}

/// Unloads whatever an earlier test left started and starts from the
/// product's resources; whether the library started.
inline bool startProduct() {
    g_productFatalErrors = 0;
    unloadLibrary();
    installStartupServices(productResources());
    setFatalErrorPresenter(&countProductFatalError);
    const bool started = libraryAttach();
    setFatalErrorPresenter(nullptr);
    return started;
}

class ProductInstance {
public:
    ProductInstance() = default;
    ProductInstance(const ProductInstance&) = delete;
    ProductInstance& operator=(const ProductInstance&) = delete;

    ~ProductInstance() {
        if (kernel)
            kernel->run();
        if (recorder)
            recorder->unlinkAll();
        if (main) {
            main->unlinkAll();
            delete main;
        }
        if (output) {
            output->unlinkAll();
            delete output;
        }
        recorder.reset();
        if (root)
            CObject::releaseTree(root);
    }

    /// Builds the instance; false with `error` set on a failure.
    bool build() {
        CApplication* app = CApplication::instance();
        if (!app)
            return fail(nullptr, "no application object");
        if (CError e = app->initRootObject(root, CString::empty()))
            return fail(std::move(e), "instance root");
        CObject* audio = nullptr;
        if (CError e = root->findObjectChecked(audio, CString("shared::audio")))
            return fail(std::move(e), "shared::audio");
        CObject* plugin = nullptr;
        if (CError e = root->createChild(plugin, audio->getAttr("plugin-tag"), CString("plugin"), true))
            return fail(std::move(e), "plugin template");
        CZEPTAContextObject* kernelObject = nullptr;
        CAudioProcessDefBase* mainDef = nullptr;
        CAudioProcessDefBase* outputDef = nullptr;
        CError e = nullptr;
        if ((e = root->findObjectChecked(kernelObject, CString("plugin.zepta-context"))) ||
            (e = root->findObjectChecked(env, CString("plugin.audio-env"))) ||
            (e = root->findObjectChecked(collector, CString("plugin.param-collector"))) ||
            (e = root->findObjectChecked(viz, CString("plugin.viz-collector"))) ||
            (e = root->findObjectChecked(extParams, CString("plugin.ext-param-list"))) ||
            (e = root->findObjectChecked(registry, CString("plugin.param-registry"))) ||
            (e = root->findObjectChecked(mainDef, CString("shared::audio.modMain"))) ||
            (e = root->findObjectChecked(outputDef, CString("shared::audio.modOutput"))))
            return fail(std::move(e), "lookups");
        kernel = kernelObject->context();
        context.env = env;
        context.kernel = kernel;
        context.collector = collector;
        context.viz = viz;
        if ((e = mainDef->instantiate(&main, &mainName, &context, 0.0, 0, 0)))
            return fail(std::move(e), "modMain");
        if ((e = outputDef->instantiate(&output, &outputName, &context, 0.0, 0, 0)))
            return fail(std::move(e), "modOutput");
        if (!dynamic_cast<CModOutput*>(output))
            return fail(nullptr, "modOutput is not a CModOutput");
        feed = main->openInputSource(0, 0, 0.0);
        main->addLink(output, 0, 0);
        recorder = std::make_unique<RecorderProcess>(kernel);
        main->addLink(recorder.get(), 0, 0);
        collector->bindAll();
        // One silent frame, as the core's set-up runs: the containers make
        // their children, which create their parameters.
        runSilentBlock(1);
        recorder->record.clear();
        recorded.clear();
        return true;
    }

    /// Feeds `frames` zeros on internal channels 0 and 1 (group 0) and runs
    /// the main process, the output process and the recorder.
    void runSilentBlock(int32_t frames) {
        const std::vector<double> zeros(size_t(frames), 0.0);
        runBlock(zeros, zeros);
    }

    /// The same with the samples of two channels.
    void runBlock(const std::vector<double>& left, const std::vector<double>& right) {
        const int32_t frames = int32_t(left.size());
        if (!segment) {
            segment = CAudioProcessBase::renewForwardBlock(feed, env->sampleRate());
            segment->addRing(0, 0, 0);
            segment->addRing(1, 0, 0);
        }
        viz->processBlock();
        collector->processPendingUpdates(env->streamTime());
        for (uint32_t c = 0; c < 2; ++c) {
            const CZEPTABufferRef ref = kernel->acquireBuffer(frames * 8);
            std::memcpy(kernel->samples(ref), (c == 0 ? left : right).data(), size_t(frames) * 8);
            segment->slot(c)->push(ref, frames);
        }
        main->processBlock();
        while (output->scheduleBlock()) {
            kernel->run();
            output->advanceTime();
            if (output->commitStep())
                break;
        }
        kernel->run();
        recorder->processBlock();
        kernel->run();
        recorded.clear();
        for (const auto& [key, samples] : recorder->record)
            recorded[key.second] = samples;
        env->setStreamTime(env->streamTime() + double(frames) / env->sampleRate());
    }

    /// The live values of every stored parameter, as the registry writes
    /// them into the current program, read back into `preset`.
    bool storeLive(CAudioPreset& preset) const {
        CMemoryWriteBuffer out;
        CErrorPtr error{registry->acquirePreset(false, -1, -1, out)};
        if (error)
            return false;
        CBuffer record;
        out.getData(record, false);
        CMemoryReader reader(record.data(), int32_t(record.size()));
        CErrorPtr readError{preset.readData(reader)};
        return !readError;
    }

    /// The information of the definition a registry finds for a full
    /// parameter name ("plugin." names look in "shared::audio"), or null.
    const CAudioParamInfo* definitionOf(const char* fullName) const {
        std::string path = fullName;
        if (path.rfind("plugin.", 0) == 0)
            path = "audio." + path.substr(7);
        auto* def = dynamic_cast<CAudioParamDef*>(CObject::sharedRoot()->resolvePath(CString(path.c_str())));
        return def ? &def->info() : nullptr;
    }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioVizCollector* viz = nullptr;
    CAudioExtParamList* extParams = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CZEPTAContext* kernel = nullptr;
    CAudioProcessContext context;
    CString mainName{"plugin.modMain"};
    CString outputName{"plugin.modOutput"};
    CAudioProcessBase* main = nullptr;
    CAudioProcessBase* output = nullptr;
    CAudioProcessSourceView* feed = nullptr;
    CAudioProcessBlockRecord* segment = nullptr;
    std::unique_ptr<RecorderProcess> recorder;
    /// Every sample the recorder received so far, by channel.
    std::map<uint32_t, std::vector<double>> recorded;
    std::string error;

private:
    bool fail(CError e, const char* what) {
        error = std::string(what) + ":\n" + joined(e);
        e.drop();
        return false;
    }
};

} // namespace brm::test
