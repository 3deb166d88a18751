// The plug-in core: construction, init, finishInit, destruction and the
// parsing of the plug-in code and version. Host state, global settings,
// activation and the state chunk live in CAudioWrapperHost.cpp,
// CAudioWrapperGlobal.cpp and CAudioWrapperActivation.cpp.
#include "Audio/Plugin/CAudioWrapper.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Kernels/CZEPTAContextObject.h"
#include "Audio/Terminals/CModOutput.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"

#include <cmath>

namespace brm {

namespace {

// Every error made here carries this path and one of the numbers below. The numbers identify
// failure sites and are not source line numbers, so each must stay unique for a report to point at
// one place.
constexpr const char* kReportedPath = "Sources/Audio/CAudioWrapper";

// Error sites of this file.
constexpr int32_t kLineNoApp = 1;
constexpr int32_t kLineRoot = 2;
constexpr int32_t kLineAudio = 3;
constexpr int32_t kLineTemplate = 4;
constexpr int32_t kLineProject = 5;
constexpr int32_t kLineNameEmpty = 6;
constexpr int32_t kLineVendorEmpty = 7;
constexpr int32_t kLineIntChannels = 8;
constexpr int32_t kLineGroups = 9;
constexpr int32_t kLineCode = 10;
constexpr int32_t kLineVersion = 11;
constexpr int32_t kLineLookup = 12;
constexpr int32_t kLineMainProcess = 13;
constexpr int32_t kLineOutputProcess = 14;
constexpr int32_t kLineOutputType = 15;

// Passes on an error that a callee returned: the received list goes into makeError with this
// site's number and empty texts, so the callee's own message remains the one that explains the
// failure.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

// Starts a new error, hence the null list. The argument is the text meant for the '%1' in a
// message; messages without that mark leave it empty.
CError fail(int32_t line, const char* message, const CString& arg = CString::empty()) {
    return makeError(nullptr, kReportedPath, line, CString::empty(), CString(message), arg);
}

} // namespace

// The two process names are members because makeMainAndOutputProcesses hands their addresses to
// instantiate. The bridge only learns its holder here; it listens to nothing until finishInit
// attaches it.
CAudioWrapper::CAudioWrapper() : m_mainName("plugin.modMain"), m_outputName("plugin.modOutput") {
    m_programChangeBridge.setHolder(this);
}

// An adapter may already have called teardown from its own destructor, in which case this second
// call returns at once.
CAudioWrapper::~CAudioWrapper() { teardown(); }

bool CAudioWrapper::resizeWindow(int32_t, int32_t) { return false; }

bool CAudioWrapper::parseInteger(const CString& text, int32_t& out) { return text.toInt32(out); }

int32_t CAudioWrapper::scaledPixels(double value) {
    // A width of 333 at a scale of 1.5 gives 499.5, which becomes 500 pixels.
    const double pixels = roundNearest(value * userInterfaceScale());
    // The test is written as a negation so that NaN, for which every comparison is false, also
    // ends as 1 pixel, together with zero and negative sizes.
    if (!(pixels >= 1.0))
        return 1;
    // The limit is applied while the value is still a double, because converting one outside the
    // 32-bit range to an integer is undefined. 30000 at a scale of 1.5 is 45000 and becomes 32767.
    return pixels > double(kMaxWindowPixels) ? kMaxWindowPixels : int32_t(pixels);
}

CError CAudioWrapper::acquirePluginCode() {
    // Without a project object the text is empty, so it fails the length check below like any
    // other code that is not exactly four characters.
    const CString text(m_project ? m_project->getAttr("plugin-code") : CString::empty());
    if (text.length() != 4)
        return fail(kLineCode,
                    "@brmstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in "
                    "string '%1'.",
                    text);
    // The first character lands in the highest byte: "Abcd" gives 0x41626364. The sums keep the
    // four bytes apart only for character values below 256.
    m_pluginCode = (uint32_t(text.at(0)) << 24) + (uint32_t(text.at(1)) << 16) + (uint32_t(text.at(2)) << 8) +
                   uint32_t(text.at(3));
    return nullptr;
}

// Splits the text at its dots into two or three numbers of 0 or more. The version members are
// written only after every check has passed, so a refused text leaves them as they were.
CError CAudioWrapper::parseVersion() {
    const CString text(m_project ? m_project->getAttr("app-version") : CString::empty());
    const char* message =
        "@brmstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.";
    int32_t parts[3] = {0, 0, 0};
    int32_t count = 0;
    int32_t start = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // part just as a dot does. In "1.2.3" the parts close at positions 1, 3 and 5.
    for (int32_t i = 0; i <= text.length(); ++i) {
        if (i < text.length() && text.at(i) != '.')
            continue;
        // A fourth part is refused before it is stored, which keeps the write below inside the
        // three-element array.
        if (count == 3)
            return fail(kLineVersion, message, text);
        int32_t value = 0;
        // A part that does not convert is stored as -1, so the sign check after the loop refuses
        // it together with parts that really are negative.
        parts[count++] = parseInteger(text.mid(start, i - start), value) ? value : -1;
        start = i + 1;
    }
    // "2.5" is accepted as 2, 5 and build 0, since the third part keeps its initial zero. "2"
    // alone, or an empty text, yields one part and is refused.
    if (count < 2)
        return fail(kLineVersion, message, text);
    if (parts[0] < 0 || parts[1] < 0 || parts[2] < 0)
        return fail(kLineVersion, message, text);
    m_versionMajor = parts[0];
    m_versionMinor = parts[1];
    m_versionBuild = parts[2];
    return nullptr;
}

// The steps depend on each other: the project and services must be found before parameters are
// acquired, the process context filled before processes are made, and both processes made before
// they are linked. A failing step returns at once and undoes nothing; teardown copes with the
// members that are still null.
CError CAudioWrapper::init() {
    CApplication* app = CApplication::instance();
    if (!app)
        return fail(kLineNoApp, "@brmstr_CAudioWrapper_init_NoApp No application object created.");
    if (CError e = app->initRootObject(m_instanceRoot, CString::empty()))
        return trail(std::move(e), kLineRoot);

    CObject* audio = nullptr;
    // The shared audio object names the template in its "plugin-tag" attribute. The child built
    // from it is called "plugin", which is what makes the "plugin." paths used by the later steps
    // resolve.
    if (CError e = m_instanceRoot->findObjectChecked(audio, CString("shared::audio")))
        return trail(std::move(e), kLineAudio);
    CObject* plugin = nullptr;
    if (CError e = m_instanceRoot->createChild(plugin, audio->getAttr("plugin-tag"), CString("plugin"), true))
        return trail(std::move(e), kLineTemplate);

    if (CError e = readProjectAttributes())
        return e;
    if (CError e = findPluginObjects())
        return e;
    acquireHostParams();
    if (CError e = makeMainAndOutputProcesses())
        return e;
    setUpEditorSize();
    attachGlobalParams();

    // The feed belongs to the main process just made, and the link needs both processes, so
    // neither line can move above makeMainAndOutputProcesses.
    m_hostInputFeed = m_mainProcess->openInputSource(0, 0, 0.0);
    m_mainProcess->addLink(m_outputProcess, 0, 0);
    mapHostParamIndices();

    inputChannelCount = 1;
    outputChannelCount = 1;
    sideChainChannelCount = 0;
    ioChanged = true;

    // This comes last because it may write the host oversampling mode parameter, which needs the
    // parameter, the real-time mode and the environment's stream time from the steps above.
    readOversamplingSettings();
    return nullptr;
}

// The project object and what init reads of it: names, channel and group
// counts, plug-in code and version.
CError CAudioWrapper::readProjectAttributes() {
    if (CError e = m_instanceRoot->findObjectChecked(m_project, CString("shared::project")))
        return trail(std::move(e), kLineProject);
    m_appName = m_project->getAttr("app-name");
    m_vendorName = m_project->getAttr("app-vendor");
    if (m_appName.isEmpty())
        return fail(kLineNameEmpty, "@brmstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (m_vendorName.isEmpty())
        return fail(kLineVendorEmpty, "@brmstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");

    // The count is checked before it is stored, so a refused value never reaches intChannelCount.
    const int32_t channels = m_project->getIntAttr("plugin-intchannel-count");
    if (channels < 1 || channels > kMaxInternalChannels)
        return fail(kLineIntChannels, "@brmstr_CAudioWrapper_init_InvalidIntChannelCount Invalid "
                                      "'plugin-intchannel-count' attribute value.");
    intChannelCount = channels;
    // The upper limit also keeps a group number within the low 8 bits it gets in the keys of
    // mapHostParamIndices.
    const int32_t groups = m_project->getIntAttr("plugin-group-count");
    if (groups < 1 || groups > kMaxGroups)
        return fail(kLineGroups,
                    "@brmstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");
    m_groupCount = groups;

    if (CError e = acquirePluginCode())
        return e;
    return parseVersion();
}

// The instance's service objects and the main and output definitions, and
// the process context made of them.
CError CAudioWrapper::findPluginObjects() {
    CObject* root = m_instanceRoot;
    CError e = nullptr;
    // The chain stops at the first lookup that fails, with its error in e; the pointers after it
    // stay null. Since all lookups share one site number, the number alone does not tell which
    // object was missing.
    if ((e = root->findObjectChecked(m_kernelObject, CString("plugin.zepta-context"))) ||
        (e = root->findObjectChecked(m_env, CString("plugin.audio-env"))) ||
        (e = root->findObjectChecked(m_paramCollector, CString("plugin.param-collector"))) ||
        (e = root->findObjectChecked(m_vizCollector, CString("plugin.viz-collector"))) ||
        (e = root->findObjectChecked(m_interfaceBase, CString("plugin.interface-base"))) ||
        (e = root->findObjectChecked(m_extParamList, CString("plugin.ext-param-list"))) ||
        (e = root->findObjectChecked(m_ccTable, CString("plugin.cctable"))) ||
        (e = root->findObjectChecked(m_paramRegistry, CString("plugin.param-registry"))) ||
        (e = root->findObjectChecked(m_mainDef, CString("shared::audio.modMain"))) ||
        (e = root->findObjectChecked(m_outputDef, CString("shared::audio.modOutput"))))
        return trail(std::move(e), kLineLookup);

    // The context belongs to the kernel object in the instance tree and is only borrowed here, so
    // it must not be used once teardown has released that tree.
    m_kernel = m_kernelObject->context();
    // Both processes are later given the address of this member, so it has to be filled before
    // they are instantiated.
    m_processContext.env = m_env;
    m_processContext.kernel = m_kernel;
    m_processContext.collector = m_paramCollector;
    m_processContext.viz = m_vizCollector;
    return nullptr;
}

// The parameters the host's state is written into, and the project's
// switches for which of them the wrapper follows.
void CAudioWrapper::acquireHostParams() {
    m_hostOversamplingMode = m_paramCollector->acquireParam(CString("plugin.modMain.host-oversampling-mode"));
    m_hostOffline = m_paramCollector->acquireParam(CString("plugin.modMain.host-offline"));
    m_hostLatencyChange = m_paramCollector->acquireParam(CString("plugin.modMain.host-latency-change"));

    // Kept as the project states it; readOversamplingSettings subtracts one before using it as the
    // host mode.
    m_rtOversamplingMode = m_project->getIntAttr("auto-oversampling-rtmode");
    m_vizAlwaysActive = m_project->getBoolAttr("is-viz-always-active");
    m_useHostTempo = m_project->getBoolAttr("use-host-bpm");
    if (m_useHostTempo) {
        // setHostTempo ignores tempos that are not positive, so -1 can never equal a tempo it
        // accepts, and the first one counts as a change.
        m_lastHostTempo = -1.0;
        m_hostBpm = m_paramCollector->acquireParam(CString("plugin.modMain.host-bpm"));
    }
    m_useHostRecording = m_project->getBoolAttr("use-host-recording");
    if (m_useHostRecording) {
        m_lastRecording = false;
        m_hostRec = m_paramCollector->acquireParam(CString("plugin.modMain.host-rec"));
    }
}

// Each definition writes its new process into the member passed by address. If a later step fails,
// the processes already made stay in their members, and teardown deletes them.
CError CAudioWrapper::makeMainAndOutputProcesses() {
    CError e = nullptr;
    if ((e = m_mainDef->instantiate(&m_mainProcess, &m_mainName, &m_processContext, 0.0, 0, 0)))
        return trail(std::move(e), kLineMainProcess);
    if ((e = m_outputDef->instantiate(&m_outputProcess, &m_outputName, &m_processContext, 0.0, 0, 0)))
        return trail(std::move(e), kLineOutputProcess);
    // This is a second pointer to the output process, not another object; m_outputProcess alone
    // carries the ownership.
    m_outputModule = dynamic_cast<CModOutput*>(m_outputProcess);
    if (!m_outputModule)
        return fail(kLineOutputType, "@brmstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                                     "'shared::audio.modOutput' is not of required 'CModOutput' type.");
    return nullptr;
}

// The editor's size from the project, and with window resizing the
// listener that follows the main-window-size parameter.
void CAudioWrapper::setUpEditorSize() {
    m_editorWidth = scaledPixels(double(m_project->getIntAttr("window-width")));
    m_editorHeight = scaledPixels(double(m_project->getIntAttr("window-height")));

    m_useWindowResizing = m_project->getBoolAttr("use-window-resizing");
    if (m_useWindowResizing) {
        m_mainWindowSize = m_paramCollector->acquireParam(CString("plugin.modMain.main-window-size"));
        // The size is adopted directly, before a listener exists. Host callbacks are still
        // disabled during init, so the host is not asked to resize.
        updateWindowSize();
        // An earlier listener is detached before it is destroyed, so that only one listener
        // follows the parameter.
        if (m_winSizeListener) {
            m_winSizeListener->attach(nullptr, nullptr);
            m_winSizeListener.reset();
        }
        m_winSizeListener = std::make_unique<CWinSizeParamListener>(this);
        m_winSizeListener->attach(m_paramCollector, m_mainWindowSize);
    }
}

// Parameters kept in the application's global or local data store.
void CAudioWrapper::attachGlobalParams() {
    // The last column picks the store: true for the global one, false for the local one.
    static const struct {
        const char* param;
        const char* item;
        bool global;
    } kGlobalParams[] = {
        {"plugin.modMain.lp-oversampling-enable", "lp-oversampling-enable", false},
        {"plugin.modMain.meter-rmstime", "integration-time", false},
        {"plugin.modMain.meter-releasetime", "release-time", false},
        {"plugin.modMain.meter-peaktime", "peak-level-hold-time", false},
        {"plugin.modMain.denorm-enable", "denorm-enable", true},
    };
    for (const auto& g : kGlobalParams) {
        // The cast gives both branches the common base type, so the reference can bind to either
        // store.
        CApplicationData& store =
            g.global ? static_cast<CApplicationData&>(CGlobalData::instance()) : CLocalData::instance();
        // The new entry is owned by m_globalParams, which teardown first detaches and later
        // deletes.
        addGlobalParam()->init(m_paramCollector, CString(g.param), &store, CString(g.item));
    }
}

// Each host parameter learns its index; the map finds the index of a
// parameter's (element, group).
void CAudioWrapper::mapHostParamIndices() {
    for (int32_t i = 0; i < m_extParamList->count(); ++i) {
        CAudioExtParam* ext = m_extParamList->entry(i);
        ext->setHostBridge(this);
        // The index is the position in the list. It is set even for an entry without a parameter,
        // which keeps its place in the numbering but gets no map entry.
        ext->setHostIndex(uint32_t(i));
        if (!ext->param())
            continue;
        // The element sits above the 8 bits of the group: element 3 of group 2 gives 3 × 256 + 2 =
        // 770.
        const uint32_t key = uint32_t(ext->elementIndex()) << 8 | uint32_t(ext->group());
        // If two entries publish the same element and group of one parameter, the later index
        // replaces the earlier one in the map.
        m_hostIndexMap.getOrAdd(ext->param())->value.getOrAdd(key)->value = uint32_t(i);
    }
    m_hostValues.reset(uint32_t(m_extParamList->count()));
}

// The oversampling level and two-channel switch from the global settings,
// and the host oversampling mode the project asks for in real time.
void CAudioWrapper::readOversamplingSettings() {
    CString text;
    int32_t level = 1;
    // A missing setting reads as "1". Text that is not an integer also ends as level 1, set
    // explicitly below rather than relying on what a failed parse leaves in the variable.
    if (!parseInteger(readGlobalSetting(CGlobalData::instance(), text, CString("oversampling-level"), CString("1")),
                      level))
        level = 1;
    m_oversamplingLevel = level;
    readGlobalSetting(CGlobalData::instance(), text, CString("force-2ch"), CString("0"));
    m_forceTwoChannels = equalsAscii(text, "1") || equalsAscii(text, "true");

    // The project counts modes from 1 and the parameter from 0. The last mode starts at 0, so an
    // attribute of 1 writes nothing, while 2 writes mode 1.
    const int32_t mode = m_rtOversamplingMode - 1;
    if (mode != m_lastHostOversamplingMode) {
        m_lastHostOversamplingMode = mode;
        setHostParam(m_hostOversamplingMode, double(mode), true, m_env->streamTime(), nullptr);
    }
}

// Does nothing when the services were not found, which also leaves the host callbacks disabled.
void CAudioWrapper::finishInit() {
    if (!m_interfaceBase || !m_paramRegistry || !m_paramCollector)
        return;
    m_interfaceBase->setWrapper(this);
    m_programChangeBridge.attach(m_paramRegistry, m_paramRegistry);
    m_paramCollector->bindAll();
    activate(false);
    suspend();
    // Enabled last, so the two silent frames above run with callbacks off. The release store pairs
    // with the acquire load in hostCallbacksEnabled: a thread that sees true also sees the set-up
    // done before it.
    m_hostCallbacksEnabled.store(true, std::memory_order_release);
}

void CAudioWrapper::teardown() {
    if (m_tornDown)
        return;
    m_tornDown = true;
    // First nothing may reach the host or this object from another thread:
    // callbacks off, automation cut, every bridge detached.
    m_hostCallbacksEnabled.store(false, std::memory_order_release);
    // The list is null when init failed before finding it; the other null checks in this method
    // serve the same case.
    if (m_extParamList) {
        for (int32_t i = 0; i < m_extParamList->count(); ++i)
            m_extParamList->entry(i)->setHostBridge(nullptr);
    }
    m_programChangeBridge.attach(nullptr, nullptr);
    // The listener is only detached here, while its parameter still exists; the object itself is
    // destroyed near the end.
    if (m_winSizeListener)
        m_winSizeListener->attach(nullptr, nullptr);
    // Detaching needs the parameters, so it happens before the tree is released. The objects are
    // deleted afterwards.
    for (CGlobalParam* g : m_globalParams)
        g->detach();
    // These jobs run on the background worker and act for this instance, so they are released
    // before the objects they may use.
    releasePoolStockJob();
    releaseRetireJob();
    releaseStepPagesJob();
    // The chains it prepared or retired go while the graph they copy is
    // there.
    m_oversamplingSwitch.close();

    if (m_kernel)
        m_kernel->run();
    // The processes go before the tree that holds their kernel context.
    if (m_mainProcess != nullptr) {
        // The local pointer takes ownership and the member is cleared first, so nothing that reads
        // m_mainProcess during the deletion finds an object being destroyed. The deletion happens
        // at the closing brace.
        std::unique_ptr<CAudioProcessBase> main(m_mainProcess);
        m_mainProcess = nullptr;
    }
    // Both pointers were borrowed from the main process's input, so they are cleared and not
    // deleted.
    m_hostInputFeed = nullptr;
    m_currentInputSegment = nullptr;
    if (m_outputProcess != nullptr) {
        std::unique_ptr<CAudioProcessBase> output(m_outputProcess);
        m_outputProcess = nullptr;
        m_outputModule = nullptr;
    }
    if (CObject* root = m_instanceRoot) {
        // Cleared before the release for the same reason as the processes. The services found by
        // findPluginObjects live in this tree, so their pointers must not be followed after this
        // block.
        m_instanceRoot = nullptr;
        CObject::releaseTree(root);
    }
    m_globalParams.deleteAll();
    m_winSizeListener.reset();
    m_hostIndexMap.clear();
    channelLabels.deleteAll();
}

} // namespace brm
