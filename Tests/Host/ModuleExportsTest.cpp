// The host's module-level entry points of the loaded plug-in library, called as a host does: the
// host services installed at start-up and given back at shut-down, the unload answer, the
// interface version, and no exception escaping either family of entry points.
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

namespace kel::moduleexportstest {
namespace {

using StartupFn = int32_t (*)(IACFUnknown*);
using NoArgFn = int32_t (*)();
using VersionFn = int32_t (*)(uint64_t*);
using RegisterComponentFn = int32_t (*)(IACFUnknown*, const AcfUID*, void**);
using ClassFactoryFn = int32_t (*)(IACFUnknown*, const AcfUID*, const AcfUID*, void**);

// Each test loads the library afresh and reaches it only by symbol name, so an entry point that is
// not exported shows up as a failed lookup at run time. Library state lasts from SetUp to
// TearDown, so calls within one test build on each other.
class ModuleExports : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves function symbols during the load, so an undefined one fails here with
        // dlerror's text instead of at its first call.
        m_library = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and then there is no handle to
        // look up or close.
        if (!m_library) return;
        if (auto prepare = reinterpret_cast<void (*)()>(dlsym(m_library, "HalmiraPrepareUnload"))) prepare();
        dlclose(m_library);
    }
    template <typename Fn>
    Fn entry(const std::string& name) {
        // ASSERT_NE needs a void function, so a missing symbol is recorded as a failure and null
        // is returned to the caller.
        auto fn = reinterpret_cast<Fn>(dlsym(m_library, name.c_str()));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    void* m_library = nullptr;
};

TEST_F(ModuleExports, StartupInstallsTheHostServicesOnceAndShutdownGivesThemBack) {
    for (const std::string family : {"ACF", "AAX"}) {
        CFakeHost host;
        auto startup = entry<StartupFn>(family + "Startup");
        auto shutdown = entry<NoArgFn>(family + "Shutdown");
        auto canUnload = entry<NoArgFn>(family + "CanUnloadNow");
        ASSERT_TRUE(startup && shutdown && canUnload);
        EXPECT_EQ(startup(&host), 0) << family;
        EXPECT_EQ(startup(&host), 0) << family;
        // One wrapper: the factory was asked for the two versions of the services once.
        EXPECT_EQ(host.services().size(), 2u) << family;
        // References are held between start-up and shut-down; without this check, the same query
        // after shut-down could pass with nothing ever taken.
        EXPECT_FALSE(host.allReleased()) << family;
        EXPECT_EQ(canUnload(), 0) << family;
        // One shut-down undoes both start-ups, since repeated start-ups are not counted, and a
        // further one with nothing installed still returns 0.
        EXPECT_EQ(shutdown(), 0) << family;
        EXPECT_TRUE(host.allReleased()) << family;
        EXPECT_EQ(shutdown(), 0) << family;
    }
}

TEST_F(ModuleExports, AMisbehavingHostFactoryGivesTheUnexpectedResultInBothFamilies) {
    CFakeHost::Options options;
    options.factoryWithoutObject = true;
    CFakeHost host(options);
    for (const std::string family : {"ACF", "AAX"}) {
        auto startup = entry<StartupFn>(family + "Startup");
        ASSERT_NE(startup, nullptr);
        // The unsigned constant is above the int32_t range, so the cast turns it into the negative
        // result -2147418113.
        EXPECT_EQ(startup(&host), int32_t(0x8000FFFFu)) << family;
    }
    EXPECT_TRUE(host.allReleased());
    EXPECT_EQ(entry<NoArgFn>("AAXShutdown")(), 0);
}

TEST_F(ModuleExports, VersionAndTheRegistrationCallsTheLibraryDoesNotServe) {
    for (const std::string family : {"ACF", "AAX"}) {
        uint64_t version = 0;
        EXPECT_EQ(entry<VersionFn>(family + "GetSDKVersion")(&version), 0);
        EXPECT_EQ(version, 0x00000202009816E6ull);
        EXPECT_NE(entry<VersionFn>(family + "GetSDKVersion")(nullptr), 0);

        // The out pointer starts non-null, so finding null afterwards proves that the call cleared
        // it. It is set again before the second call for the same reason.
        void* out = &version;
        EXPECT_EQ(entry<RegisterComponentFn>(family + "RegisterComponent")(nullptr, &kCLSID_Collection, &out),
                  0);
        EXPECT_EQ(out, nullptr);
        out = &version;
        EXPECT_EQ(entry<ClassFactoryFn>(family + "GetClassFactory")(nullptr, &kCLSID_Collection,
                                                                    &kIID_HostFactory, &out),
                  -20009);
        EXPECT_EQ(out, nullptr);
    }
}

} // namespace
} // namespace kel::moduleexportstest
