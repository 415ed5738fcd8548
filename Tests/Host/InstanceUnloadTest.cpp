// A host loads and unloads the plug-in library many times in one session, making an instance in
// between: every cycle must give back all the general-allocator memory it took, or a long session
// grows by the same amount at every unload.
#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>

#if defined(HALMIRA_ASAN)
// LeakSanitizer's check on demand; not every compiler ships the header that declares it.
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace kel {
namespace {

#if !defined(HALMIRA_SANITIZED)
// Bytes handed out by glibc's allocator and not yet freed (a sanitizer's allocator keeps no such
// count: the test checks otherwise there).
size_t heapInUse() {
    return mallinfo2().uordblks;
}
#endif

template <typename F>
F entry(void* library, const char* name) {
    auto fn = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
}

// What a host does with the library once: load, start the binding, describe, make one instance
// and attach it to a controller, then release everything and unload. Whether every step passed.
bool instanceCycle() {
    void* library = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (!library) return false;
    bool ok = false;
    auto status = entry<int (*)()>(library, "HalmiraStartupStatus");
    auto prepare = entry<void (*)()>(library, "HalmiraPrepareUnload");
    auto startup = entry<int32_t (*)(IACFUnknown*)>(library, "AAXStartup");
    auto shutdown = entry<int32_t (*)()>(library, "AAXShutdown");
    auto registerPlugin = entry<int32_t (*)(IACFUnknown*, void**)>(library, "AAXRegisterPlugin");
    auto canUnload = entry<int32_t (*)()>(library, "AAXCanUnloadNow");
    if (status && prepare && startup && shutdown && registerPlugin && canUnload) {
        CFakeHost host;
        EXPECT_EQ(status(), 0);
        EXPECT_EQ(startup(&host), 0);
        void* answer = nullptr;
        EXPECT_EQ(registerPlugin(&host, &answer), 0);
        if (answer) static_cast<IACFUnknown*>(answer)->Release();
        if (!host.collections().empty() && !host.collections()[0]->effects.empty()) {
            const CFakeEffectDescriptor& effect = *host.collections()[0]->effects[0].second;
            const auto create = effect.createProcs.find(kAAX_CreateProcParameters);
            IACFUnknown* unknown = create != effect.createProcs.end() ? create->second() : nullptr;
            void* found = nullptr;
            if (unknown && unknown->QueryInterface(kIID_EffectParametersV3, &found) == kACF_Success &&
                found) {
                auto* params = static_cast<AAX_IACFEffectParameters_V3*>(found);
                CFakeController controller;
                controller.inputFormat = controller.outputFormat = 0x00010002; // stereo
                controller.sampleRate = 48000.0f;
                controller.setPlugin(params);
                ok = params->attachController(controller.unknown()) == kAAX_Success;
                params->detachController();
                params->Release();
            }
        }
        EXPECT_TRUE(ok) << "no instance was made";
        EXPECT_EQ(canUnload(), 0) << "objects of the plug-in outlived their release";
        EXPECT_EQ(shutdown(), 0);
        EXPECT_TRUE(host.allReleased());
        prepare();
    }
    EXPECT_EQ(dlclose(library), 0);
    return ok && !::testing::Test::HasFailure();
}

TEST(InstanceUnload, RepeatedLoadInstanceAndUnloadLeavesNoHeapBehind) {
#if defined(HALMIRA_ASAN)
    // The sanitizer's allocator replaces glibc's: LeakSanitizer itself finds what no pointer
    // reaches any more once the library is gone.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(instanceCycle()) << "cycle " << i;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory left behind (see the report above)";
#elif defined(HALMIRA_SANITIZED)
    GTEST_SKIP() << "the sanitizer's allocator hides glibc's statistics";
#else
    // The process keeps some memory of its own across cycles (the loader's and the C library's
    // caches, settling over the first cycles and now and then later), so a single cycle may grow.
    // A block left at every unload makes every cycle grow, though: with nothing left behind, some
    // cycles end exactly where they began.
    constexpr int kCycles = 30;
    int64_t least = INT64_MAX;
    for (int i = 0; i < kCycles; ++i) {
        const size_t before = heapInUse();
        ASSERT_TRUE(instanceCycle()) << "cycle " << i;
        const int64_t growth = int64_t(heapInUse()) - int64_t(before);
        if (growth < least) least = growth;
    }
    EXPECT_LE(least, 0) << "every cycle left at least " << least << " bytes behind";
#endif
}

} // namespace
} // namespace kel
