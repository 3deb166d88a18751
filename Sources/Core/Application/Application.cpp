#include "Core/Application/Application.h"

#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSystem.h"
#include "Core/Application/CThread.h"
#include "Core/Application/CTimer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Cpu.h"
#include "Platform/FpuGuard.h"
#include "Platform/Paths.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/Application";
constexpr uint32_t kSse2Bit = 1u << 26;

CStartupServices s_services;
std::atomic<CTeardownObserver> s_teardownObserver{nullptr};
double s_uiScale = 0.0;
// The start-up holder: a pool byte, 1 when start-up failed.
uint8_t* s_holder = nullptr;

// The module file path and folder: made on first use, released by
// destroyStaticObjects.
CString& modulePathString() {
    static CString path;
    return path;
}
CString& moduleFolderString() {
    static CString folder;
    return folder;
}

void teardownStep(int32_t row) {
    if (CTeardownObserver observer = s_teardownObserver.load(std::memory_order_acquire))
        observer(row);
}

} // namespace

void setStartupServices(const CStartupServices& services) { s_services = services; }
const CStartupServices& startupServices() { return s_services; }

CTimerClass& timerWindowClass() {
    static CTimerClass timerClass;
    return timerClass;
}

// --- Module path ----------------------------------------------------------------

const CString& moduleFilePath() { return modulePathString(); }
const CString& moduleFolder() { return moduleFolderString(); }

void setModuleFilePath(const CString& systemPath) {
    if (systemPath.isEmpty())
        return;
    CString path(systemPath);
    for (int32_t i = 0; i < path.length(); ++i) {
        if (path.at(i) == '\\') {
            if (path.isWide())
                path.wideData()[i] = u'/';
            else
                path.narrowData()[i] = '/';
        }
    }
    modulePathString() = path;
    int32_t last = -1;
    for (int32_t i = 0; i < path.length(); ++i)
        if (path.at(i) == '/')
            last = i;
    moduleFolderString() = last < 0 ? CString() : path.mid(0, last + 1);
    CApplicationData::setModuleFolder(moduleFolderString());
}

void getModuleFilePath() {
    // The file that holds this function: the library, or the test program.
    const std::string path = platform::moduleFilePath(reinterpret_cast<const void*>(&getModuleFilePath));
    if (path.empty())
        return;
    CString text;
    text.fromUtf8(path.c_str());
    setModuleFilePath(text);
}

// --- User-interface scale ---------------------------------------------------------

double userInterfaceScale() { return s_uiScale; }

void setUserInterfaceScale(double scale) { s_uiScale = scale; }

double parseUIScaleText(const CString& text) {
    const int32_t n = text.length();
    int32_t i = 0;
    bool negative = false;
    if (i < n && text.at(i) == '-') {
        negative = true;
        ++i;
    }
    double whole = 0.0;
    while (i < n && text.at(i) >= '0' && text.at(i) <= '9')
        whole = whole * 10.0 + double(text.at(i++) - '0');
    double fraction = 0.0;
    double divisor = 1.0;
    if (i < n && (text.at(i) == '.' || text.at(i) == ',')) {
        ++i;
        // Digits past the eighteenth cannot change a scale within its
        // limits; taking them all would overflow both parts to infinity and
        // turn a long but valid text into NaN.
        int32_t taken = 0;
        while (i < n && text.at(i) >= '0' && text.at(i) <= '9') {
            if (taken++ < 18) {
                fraction = fraction * 10.0 + double(text.at(i) - '0');
                divisor *= 10.0;
            }
            ++i;
        }
    }
    if (i != n)
        return 1.0;
    const double value = whole + fraction / divisor;
    return negative ? -value : value;
}

double uiScaleFromItem(const CBuffer& item) {
    CString text("1.0");
    if (item.size() > 0) {
        text = CString();
        CMemoryReader reader(item.data(), static_cast<int32_t>(item.size()));
        CErrorPtr error(reader.readString(text));
    }
    const double scale = parseUIScaleText(text);
    // A scale is a divisor and a bitmap size factor: zero, negative and huge
    // values would break the editor, so they fall back to 1.0.
    return scale >= kMinUIScale && scale <= kMaxUIScale ? scale : 1.0;
}

void readUIScaleSetting(double& scale) {
    CBuffer item;
    CLocalData::instance().load("ui-scale", item, CApplicationData::kKindString, false);
    scale = uiScaleFromItem(item);
}

// --- Start-up ---------------------------------------------------------------------

CError AppInit() {
    if ((platform::cpu().cpuid(1, 0).edx & kSse2Bit) == 0)
        return makeError(nullptr, kReportedPath, 86, CString::empty(),
                         "@brmstr_AppInit_NoSSE2 SSE2 instruction set is required, but is not available on this "
                         "computer.");
    platform::FpuGuard fpu; // the previous word comes back on every return
    getModuleFilePath();
    if (s_services.selectProcessorLevel)
        (void)s_services.selectProcessorLevel();
    readUIScaleSetting(s_uiScale);
    if (s_services.applyUserInterfaceScale)
        s_services.applyUserInterfaceScale(s_uiScale);

    CError error = timerWindowClass().init(kTimerClassPrefix);
    if (!error && s_services.registerWindowClasses)
        error = s_services.registerWindowClasses(kWindowClassPrefix);
    if (!error && s_services.registerFileDialogClass)
        error = s_services.registerFileDialogClass(kTimerClassPrefix);
    if (error)
        return makeError(std::move(error), kReportedPath, 95, CString::empty(), CString::empty());

    auto application = std::make_unique<CApplication>();
    CApplication::setInstance(application.get());
    if (CError initError = application->init(s_services.resources)) {
        CApplication::finalize(std::move(application));
        CApplication::setInstance(nullptr);
        return initError;
    }
    application.release(); // the instance until libraryDetach finalizes it
    return nullptr;
}

bool libraryAttach() {
    if (!s_holder)
        s_holder = static_cast<uint8_t*>(CMemoryPool::alloc(1));
    CError error = AppInit();
    if (error) {
        presentFatalError(&error);
        *s_holder = 1;
    } else {
        *s_holder = 0;
    }
    return *s_holder == 0;
}

void libraryDetach() {
    if (!s_holder)
        return;
    platform::FpuGuard fpu;
    if (CApplication* application = CApplication::instance()) {
        CApplication::finalize(std::unique_ptr<CApplication>(application));
        CApplication::setInstance(nullptr);
    }
    CMemoryPool::free(s_holder);
    s_holder = nullptr;
}

bool startLibraryOnce() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = libraryAttach(); });
    return started;
}

bool libraryStartFailed() { return s_holder != nullptr && *s_holder == 1; }

void setTeardownObserver(CTeardownObserver observer) { s_teardownObserver.store(observer, std::memory_order_release); }

void destroyStaticObjects() {
    // The framework's process-wide objects, released from the last set up to
    // the first (the numbers are their places in the start-up order). Rows
    // of libraries above the core come through the start-up services. Each
    // object goes back to its state at start-up, so a later start-up in the
    // same process finds it ready; a lock holds nothing to free and stays
    // usable, since an object ending after unload may still take it.
    teardownStep(31);
    if (s_services.deinitFileDialog)
        s_services.deinitFileDialog();
    teardownStep(24);
    if (s_services.unregisterWindowClasses)
        s_services.unregisterWindowClasses();
    teardownStep(21);
    if (s_services.destroyVizSlotManager)
        s_services.destroyVizSlotManager();
    teardownStep(20); // the slot manager's creation lock
    teardownStep(19);
    timerWindowClass().uninit();
    teardownStep(18);
    creatorRegistry().deleteRecords();
    teardownStep(17); // the instance-map lock
    teardownStep(16);
    CNotifyServer::forgetInstances();
    teardownStep(15);
    creatorRegistry().forgetTags();
    teardownStep(14);
    baseClassRecord().clear();
    // The shared tree is released after the class records its objects name:
    // releasing and destroying an object never consults its record.
    teardownStep(13);
    if (CObject* shared = CObject::sharedRoot()) {
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }
    teardownStep(12);
    CLocalData::destroyInstance();
    teardownStep(11);
    CGlobalData::destroyInstance();
    teardownStep(10);
    CResourceReader::unregisterAll();
    teardownStep(9);
    CBridgeBase::forgetOwners();
    teardownStep(8); // the owner table's bucket locks
    teardownStep(7);
    CThread::clearNameTable();
    teardownStep(6); // the thread name table's lock
    teardownStep(5);
    moduleFolderString() = CString();
    CApplicationData::setModuleFolder(CString());
    teardownStep(4);
    modulePathString() = CString();
    s_uiScale = 0.0;
}

} // namespace brm
