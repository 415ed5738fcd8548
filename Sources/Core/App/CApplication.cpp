#include "Core/App/CApplication.h"

#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CSystem.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Core/Threads/CTimerQueued.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "FFT/VecLibrary.h"
#include "Platform/CSpinLock.h"
#include "Platform/PlatformSystem.h"

#include <sys/time.h>

#include <atomic>
#include <mutex>
#include <new>

namespace kel {

const char* const kVendorName = "Brennic";
const char* const kGroupName = "Audio Plug-Ins";
const char* const kProductName = "Halmira";
const char* const kPluginFormat = "AAX";

const char* const kBuildInfoText = "_build-arch-list=x86_64;_build-plat=gcc-linux64;"
                                   "_bundle-id=com.brennic.AAX.Halmira;_is-release-version=true;"
                                   "_plugin-format=AAX";

namespace {

const char* const kMsgSharedExists = "@kelstr_CApplication_initSharedObject Shared object already exists.";
const char* const kMsgNoShared = "@kelstr_CApplication_initRootObject No shared object created.";
const char* const kMsgNoMemory = "@kelstr_CApplication_NoMemory Not enough memory to create the root object.";

// The random sequence. The counter has a first value even before a start, so that code linked
// into a program without the application (tools, tests) still seeds differently per run.
CSpinLock s_randomLock;
uint64_t s_randomCounter = 0;
uint8_t* s_randomBlock = nullptr;

uint64_t mix64(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

uint64_t randomFirstValue(const void* block) {
    timeval now{};
    gettimeofday(&now, nullptr);
    int stackProbe = 0;
    uint64_t h = 0x6a09e667f3bcc909ull;
    h = mix64(h, uint64_t(now.tv_sec));
    h = mix64(h, uint64_t(now.tv_usec));
    h = mix64(h, uint64_t(reinterpret_cast<uintptr_t>(block)));
    h = mix64(h, uint64_t(reinterpret_cast<uintptr_t>(&s_randomCounter)));
    h = mix64(h, uint64_t(reinterpret_cast<uintptr_t>(&stackProbe)));
    return h;
}

// Seeds the counter when the program is loaded; the start re-seeds it.
[[maybe_unused]] const bool s_randomSeeded = [] {
    s_randomCounter = randomFirstValue(nullptr);
    return true;
}();

std::atomic<uint64_t> s_startNanoseconds{platform::monotonicRawNanoseconds()};

// One benchmark counter: nothing advances them, but a counter that was used reports at unload.
struct CBenchCounter {
    uint64_t calls = 0;
    uint64_t totalTicks = 0;
    uint64_t peakTicks = 0;
};

// Process-wide items that the audio and editor code will use (brush cache, visual-data slots,
// focus, file dialogs, scaled images, FFT buffers), kept in the smallest form that gives each its
// place in the order of creation; the code that needs one fills it in.
struct CBrushCache {
    std::recursive_mutex mutex;
    CMap<int32_t, void*> brushes; // line width -> brush
};
struct CVizSlotTable {
    std::recursive_mutex mutex;
    void* block = nullptr;
};
struct CParamStorageEmpty {
    CByteBuffer values;
};
struct CKeyFocusLock {
    std::recursive_mutex mutex;
    void* window = nullptr;
};
struct CFileDialogState {
    CString text;
    CString requestFolder{"."};
    CMap<int32_t, CString> pending;
    std::recursive_mutex mutex;
};
struct CScaledCopyCache {
    CSpinLock lock;
    CPtrArray<CByteBuffer> copies;
};
struct CFFTPool {
    static constexpr int kOrders = 31;
    std::recursive_mutex mutex;
    void* freeLists[kOrders] = {};
};

// Everything made at load, in order of creation; members are destroyed in reverse order.
struct CProcessState {
    CBenchCounter bench[10];
    int32_t processorCount = 0;
    CByteBuffer emptyBridgeData;
    CBuildInfoMap buildInfo;
    CAppDataGlobal storeGlobal{CString(kVendorName), CString(kGroupName)};
    CAppDataGroup storeGroup{CString(kVendorName), CString(kGroupName)};
    CAppDataLocal storeLocal{CString(kVendorName), CString(kGroupName), CString(kProductName)};
    CBrushCache brushCache;
    CVizSlotTable vizSlots;
    CByteBuffer emptyParamData;
    CParamStorageEmpty emptyParamStorage;
    CKeyFocusLock keyFocus;
    CMap<int64_t, void*> windows;
    CString textUnavailable{"[N/A]"};
    CString textSeparator{"[IMG=is.button#HR:Action]"};
    CFileDialogState fileDialog;
    CScaledCopyCache scaledCopies;
    CFFTPool fftPool;

    CProcessState() { processorCount = platform::onlineProcessorCount(); }
    ~CProcessState() {
        for (int i = 0; i < 10; ++i) {
            const CBenchCounter& c = bench[i];
            if (c.calls == 0) continue;
            const double ms = double(c.totalTicks) / 3500000.0;
            logLine("BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk", i, ms,
                    double(c.calls), ms / double(c.calls), double(c.totalTicks) / double(c.calls),
                    double(c.peakTicks));
        }
    }
};

CProcessState* s_state = nullptr;
CApplication* s_application = nullptr;
std::atomic<bool> s_started{false};

// The platform set-up of the file dialogs: nothing can fail here.
CError* initFileDialogs(CFileDialogState& state, const CString& title) {
    (void)title;
    state.text = CString::emptyString;
    return nullptr;
}

// The creator tables in their fixed order, each in ascending order of type name and closed by an
// empty row. The tables of the audio and editor types are empty until those types are written.
const CObjectCreatorEntry kTable1[] = {
    {"core:shared-attribute", createObjectOf<CSharedAttribute>, CSharedAttribute::registerTypeEvents},
    {"", nullptr, nullptr},
};
const CObjectCreatorEntry kTable2[] = {
    {"core:timer", createObjectOf<CTimerQueued>, CTimerQueued::registerTypeEvents},
    {"", nullptr, nullptr},
};
const CObjectCreatorEntry kTable3[] = {{"", nullptr, nullptr}};
const CObjectCreatorEntry kTable4[] = {{"", nullptr, nullptr}};
const CObjectCreatorEntry kTable5[] = {
    {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
    {"", nullptr, nullptr},
};
const CObjectCreatorEntry kTable6[] = {{"", nullptr, nullptr}};
const CObjectCreatorEntry kTable7[] = {
    {"core:attr-doubler", createObjectOf<CAttrDoubler>, CAttrDoubler::registerTypeEvents},
    {"", nullptr, nullptr},
};
const CObjectCreatorEntry kTable8[] = {
    {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};
const CObjectCreatorEntry* const kCreatorTables[] = {kTable1, kTable2, kTable3, kTable4,
                                                     kTable5, kTable6, kTable7, kTable8};

// A log line of the application's start or finish.
void logWithContext(const char* text) {
    logLine("%s", text);
}

} // namespace

void parseBuildInfo(const CString& text, CBuildInfoMap& map) {
    map.clear();
    CStringArray pieces;
    text.split(U';', pieces, true, true);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        CStringArray parts;
        pieces[i].split(U'=', parts, false, true);
        if (parts.count() < 1) continue;
        map.findOrInsert(parts[0])->value = parts.count() > 1 ? parts[1] : CString::emptyString;
    }
}

double secondsSinceStart() {
    const uint64_t now = platform::monotonicRawNanoseconds();
    return double(int64_t(now - s_startNanoseconds.load(std::memory_order_relaxed))) * 1e-9;
}

uint64_t nextRandomSeed() {
    CSpinLockGuard guard(s_randomLock);
    return ++s_randomCounter;
}

void setRandomSeedCounter(uint64_t value) {
    CSpinLockGuard guard(s_randomLock);
    s_randomCounter = value;
}

const CBuildInfoMap& buildInfo() {
    static const CBuildInfoMap empty;
    return s_state ? s_state->buildInfo : empty;
}

CAppDataGlobal* appDataGlobal() {
    return s_state ? &s_state->storeGlobal : nullptr;
}
CAppDataGroup* appDataGroup() {
    return s_state ? &s_state->storeGroup : nullptr;
}
CAppDataLocal* appDataLocal() {
    return s_state ? &s_state->storeLocal : nullptr;
}

void flushAppDataWrites() {
    if (!s_state) return;
    for (CAppData* store :
         {static_cast<CAppData*>(&s_state->storeGlobal), static_cast<CAppData*>(&s_state->storeGroup),
          static_cast<CAppData*>(&s_state->storeLocal)}) {
        CError* error = store->flushPendingWrites();
        CError::log(error);
        CError::destroy(error);
    }
}

CError* takeStartupMessages() {
    return nullptr;
}
void onWrapperDestroyed() {}

bool isProcessStarted() {
    return s_started.load(std::memory_order_acquire);
}

CError* processStartup(const CEmbeddedResource* resources) {
    if (s_started.load(std::memory_order_acquire)) return nullptr;
    // First the start time and the random sequence.
    s_startNanoseconds.store(platform::monotonicRawNanoseconds(), std::memory_order_relaxed);
    s_randomBlock = new uint8_t[1];
    {
        const uint64_t first = randomFirstValue(s_randomBlock);
        CSpinLockGuard guard(s_randomLock);
        s_randomCounter = first;
    }
    // The log, the pool, the empty string, the thread-name map and the notifier registry are
    // static objects of their own; the rest is made here, in order.
    s_state = new CProcessState();
    parseBuildInfo(CString(kBuildInfoText), s_state->buildInfo);
    CObject::setSharedRoot(nullptr);
    s_application = nullptr;
    s_started.store(true, std::memory_order_release);

    // Then the application itself.
    CError* error = nullptr;
    initVectorLibrary();
    CString title(kVendorName);
    title.append(" ");
    title.append(kProductName);
    title.append(" ");
    title.append(kPluginFormat);
    title.append(" ");
    if (CError* e = initFileDialogs(s_state->fileDialog, title)) {
        error = chainError(e, KEL_LOC("Core/Application", 189));
    } else {
        CSystem::initBundlePath();
        s_application = new CApplication();
        if (CError* e = s_application->init(resources)) {
            s_application->finalize();
            delete s_application;
            s_application = nullptr;
            error = e;
        }
    }
    // A failed start leaves the process-wide state in place: the host still holds the library.
    return error;
}

void processShutdown() {
    if (!s_started.load(std::memory_order_acquire)) return;
    if (s_application) {
        s_application->finalize();
        delete s_application;
        s_application = nullptr;
    }
    // The shared tree goes before the type records: its objects' handlers and release steps may
    // still read their type tables while they are destroyed.
    if (CObject* shared = CObject::sharedRoot()) {
        CObject::setSharedRoot(nullptr);
        shared->destroy();
    }
    CUIEventBridge::freeAllPending();
    CObjectTypeRegistry::releaseAll();
    CResourceMap::clear();
    // Parked worker threads are normally emptied by the host's unload hook before the library is
    // closed; this is the fallback for a host that did not call it.
    CWorkerThreadPool::releaseIdleThreads();
    // The last coalesced settings writes (a palette edited just before the unload) reach the disk.
    flushAppDataWrites();
    delete s_state;
    s_state = nullptr;
    delete[] s_randomBlock;
    s_randomBlock = nullptr;
    s_started.store(false, std::memory_order_release);
}

CApplication* CApplication::instance() {
    return s_application;
}

CError* CApplication::init(const CEmbeddedResource* resources) {
    logWithContext("Initializing application...");
    // CObject's own record: its events, as registerTypeEvents gives them.
    CObject::registerTypeEvents(CObjectTypeRegistry::objectRecord());
    for (const CObjectCreatorEntry* table : kCreatorTables) {
        logAndDrop(CObjectTypeRegistry::registerCreatorTable(table));
    }
    if (resources) CResourceMap::registerTable(resources);
    logAndDrop(initSharedObject(CString("SharedData.xml")));
    return nullptr;
}

void CApplication::finalize() {
    logWithContext("Finalizing application...");
}

CError* CApplication::initSharedObject(const CString& name) {
    if (CObject::sharedRoot()) {
        return chainError(nullptr, KEL_LOC("Core/CApplication", 151), CString::emptyString,
                          CString(kMsgSharedExists));
    }
    CObject* root = new (std::nothrow) CObject();
    if (!root)
        return chainError(nullptr, KEL_LOC("Core/CApplication", __LINE__), CString::emptyString,
                          CString(kMsgNoMemory));
    CObject::setSharedRoot(root);
    root->initAsRoot(nullptr);
    if (!name.isEmpty()) {
        if (CError* error = root->loadXMLData(name, true))
            return chainError(error, KEL_LOC("Core/CApplication", 159));
        return nullptr;
    }
    if (CError* error = root->init()) return chainError(error, KEL_LOC("Core/CApplication", 163));
    if (CError* error = root->createChilds()) return chainError(error, KEL_LOC("Core/CApplication", 164));
    if (CError* error = root->initChilds()) return chainError(error, KEL_LOC("Core/CApplication", 165));
    return nullptr;
}

CError* CApplication::initRootObject(CObject*& root, const CString& name) {
    root = nullptr;
    if (!CObject::sharedRoot()) {
        return chainError(nullptr, KEL_LOC("Core/CApplication", 68), CString::emptyString,
                          CString(kMsgNoShared));
    }
    // Both come from the pool, which may run dry: the caller gets an error, not a crash.
    CObject* object = new (std::nothrow) CObject();
    CEventRegistry* registry = poolNew<CEventRegistry>();
    if (!object || !registry) {
        delete object;
        poolDelete(registry);
        return chainError(nullptr, KEL_LOC("Core/CApplication", __LINE__), CString::emptyString,
                          CString(kMsgNoMemory));
    }
    object->initAsRoot(registry);
    CError* error = nullptr;
    if (!name.isEmpty()) {
        if (CError* e = object->loadXMLData(name, true))
            error = chainError(e, KEL_LOC("Core/CApplication", 76));
    } else if (CError* e = object->init()) {
        error = chainError(e, KEL_LOC("Core/CApplication", 80));
    } else if (CError* e2 = object->createChilds()) {
        error = chainError(e2, KEL_LOC("Core/CApplication", 81));
    } else if (CError* e3 = object->initChilds()) {
        error = chainError(e3, KEL_LOC("Core/CApplication", 82));
    }
    if (error) {
        object->destroy();
        return error;
    }
    root = object;
    return nullptr;
}

} // namespace kel
