// Reference counting, interface lookup, aggregation and the module object count of the objects the
// plug-in hands to the host.
#include "AAX/AAXTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kel::test::acfunknowntest {
namespace {

// A controlling object for aggregation: counts what reaches it and answers one identifier.
class CControllingUnknown final : public IACFUnknown {
public:
    // Clears *out before the check so that a refused query leaves null, and adds a reference for
    // the caller only when it hands out a pointer.
    int32_t QueryInterface(const AcfUID& iid, void** out) override {
        ++queries;
        *out = nullptr;
        if (!(iid == kIID_IACFUnknown)) return kACF_NoInterface;
        *out = this;
        AddRef();
        return kACF_Success;
    }
    // Plain counters: reaching 0 deletes nothing, so the object can live on the test's stack, and
    // calls from several threads would not be counted reliably.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    uint32_t refs = 0;
    int queries = 0;
};

// The module count is compared with a value read at the start, so only the change made here
// matters. The reference count goes 0, 1, 0, and it is the fall back to 0 that destroys.
TEST(AcfUnknownTest, ConstructionRaisesModuleCountAndStartsAtZeroReferences) {
    const int32_t before = ModuleObjectCount();
    bool destroyed = false;
    auto* object = new CStubEffectParameters(&destroyed);
    EXPECT_EQ(object->referenceCount(), 0u);
    EXPECT_EQ(ModuleObjectCount(), before + 1);
    object->AddRef();
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(ModuleObjectCount(), before);
}

// The query takes the count from 0 to 1 on the object itself, so releasing the returned pointer is
// the last release and runs the destructor.
TEST(AcfUnknownTest, UnknownIdentifierGivesThePrivateUnknownNotTheHostInterface) {
    bool destroyed = false;
    auto* object = new CStubEffectParameters(&destroyed);
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(kIID_IACFUnknown, &out), kACF_Success);
    EXPECT_EQ(out, object->privateUnknown());
    EXPECT_NE(out, static_cast<void*>(object->hostInterface()));
    EXPECT_EQ(object->referenceCount(), 1u);
    // The private unknown's release is the object's release.
    EXPECT_EQ(static_cast<IACFUnknown*>(out)->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// Each successful query adds its own reference, so three answers with one pointer make a count of
// 3 and need three releases before the object goes.
TEST(AcfUnknownTest, AllThreeEffectParameterVersionsAnswerTheSamePointer) {
    bool destroyed = false;
    auto* object = new CStubEffectParameters(&destroyed);
    void* answers[3] = {};
    const AcfUID versions[3] = {kIID_EffectParameters, kIID_EffectParametersV2, kIID_EffectParametersV3};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(object->QueryInterface(versions[i], &answers[i]), kACF_Success);
    EXPECT_EQ(answers[0], static_cast<void*>(object->hostInterface()));
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
    EXPECT_EQ(object->referenceCount(), 3u);
    // One cast serves all three answers because they were just shown to be the same address.
    for (void* answer : answers) static_cast<AAX_IACFEffectParameters_V3*>(answer)->Release();
    EXPECT_TRUE(destroyed);
}

TEST(AcfUnknownTest, ForeignIdentifierAnswersNoInterfaceAndNull) {
    auto* parameters = new CStubEffectParameters();
    auto* gui = new CStubEffectGUI();
    struct Case {
        IACFUnknown* object;
        AcfUID iid;
    };
    const Case cases[] = {{parameters->hostInterface(), kIID_EffectGUI},
                          {parameters->hostInterface(), kIID_ControllerV1},
                          {gui->hostInterface(), kIID_EffectParameters},
                          {gui->hostInterface(), kIID_EffectParametersV3}};
    for (const Case& c : cases) {
        // Starts as a non-null dummy, so the null check below proves that the refused query wrote
        // to out.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(c.object->QueryInterface(c.iid, &out), kACF_NoInterface);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(parameters->referenceCount(), 0u);
    EXPECT_EQ(gui->referenceCount(), 0u);
    // With the counts still at 0 there is no reference whose release could destroy these two, so
    // they are destroyed directly.
    destroyACFObject(parameters);
    destroyACFObject(gui);
}

TEST(AcfUnknownTest, GuiObjectAnswersItsOwnIdentifier) {
    bool destroyed = false;
    auto* gui = new CStubEffectGUI(&destroyed);
    void* out = nullptr;
    ASSERT_EQ(gui->QueryInterface(kIID_EffectGUI, &out), kACF_Success);
    EXPECT_EQ(out, static_cast<void*>(gui->hostInterface()));
    EXPECT_EQ(static_cast<AAX_IACFEffectGUI*>(out)->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// Two references make the releases give 1 and then 0. Both records are locals outside the object,
// so reading them after its deletion is valid.
TEST(AcfUnknownTest, LastReleaseRunsPreDestroyOnceThenDestroys) {
    bool destroyed = false;
    int preDestroyed = 0;
    auto* object = new CStubEffectParameters(&destroyed, &preDestroyed);
    object->AddRef();
    object->AddRef();
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(preDestroyed, 0);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(preDestroyed, 1);
    EXPECT_TRUE(destroyed);
}

TEST(AcfUnknownTest, DestroyingANullObjectDoesNothing) {
    const int32_t before = ModuleObjectCount();
    destroyACFObject(nullptr);
    EXPECT_EQ(ModuleObjectCount(), before);
}

// Two counts are kept apart here. Host interface calls move the controller's: AddRef makes 1, the
// query makes 2, and two releases bring it to 1 and 0 without destroying the inner object. The
// inner count moves through the private unknown, and its return to 0 does destroy. The controller
// must outlive the inner object, which calls into it.
TEST(AcfUnknownTest, AggregatedObjectDelegatesItsPublicOperationsToTheController) {
    CControllingUnknown controlling;
    bool destroyed = false;
    auto* inner = new CStubEffectGUI(&destroyed, &controlling);
    EXPECT_EQ(inner->controllingUnknown(), &controlling);
    // The host interface's operations reach the controller, not the inner object's count.
    EXPECT_EQ(inner->hostInterface()->AddRef(), 1u);
    EXPECT_EQ(controlling.refs, 1u);
    EXPECT_EQ(inner->referenceCount(), 0u);
    void* out = nullptr;
    EXPECT_EQ(inner->hostInterface()->QueryInterface(kIID_IACFUnknown, &out), kACF_Success);
    EXPECT_EQ(out, &controlling);
    EXPECT_EQ(controlling.queries, 1);
    EXPECT_EQ(inner->hostInterface()->Release(), 1u);
    EXPECT_EQ(inner->hostInterface()->Release(), 0u);
    EXPECT_FALSE(destroyed);
    // The controller holds the inner object through its private unknown.
    inner->privateUnknown()->AddRef();
    EXPECT_EQ(inner->referenceCount(), 1u);
    EXPECT_EQ(inner->privateUnknown()->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// Without a controller the object's own private unknown takes that role.
TEST(AcfUnknownTest, NullControllerMeansNotAggregated) {
    bool destroyed = false;
    auto* object = new CStubEffectGUI(&destroyed, nullptr);
    EXPECT_EQ(object->controllingUnknown(), object->privateUnknown());
    destroyACFObject(object);
    EXPECT_TRUE(destroyed);
}

// Each object in the threads goes through 1, 2, 1 and 0 references and is destroyed, 4 x 200 = 800
// in all, so a lost update of the shared count would leave it different from before.
TEST(AcfUnknownTest, UnloadAnswerFollowsLiveObjectsAcrossThreads) {
    const int32_t before = ModuleObjectCount();
    constexpr int kThreads = 4;
    constexpr int kObjects = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kObjects; ++i) {
                auto* object = new CStubEffectGUI();
                void* out = nullptr;
                object->QueryInterface(kIID_EffectGUI, &out);
                object->AddRef();
                object->Release();
                static_cast<AAX_IACFEffectGUI*>(out)->Release();
            }
        });
    }
    // The count is settled only once all threads have finished; a std::thread destroyed while
    // still joinable would also end the process.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ModuleObjectCount(), before);

    auto* a = new CStubEffectGUI();
    auto* b = new CStubEffectParameters();
    EXPECT_EQ(ModuleObjectCount(), before + 2);
    destroyACFObject(a);
    destroyACFObject(b);
    EXPECT_EQ(ModuleObjectCount(), before);
    // Every test of this suite gives its objects back: nothing of the library is alive.
    EXPECT_EQ(ModuleObjectCount(), 0);
}

} // namespace
} // namespace kel::test::acfunknowntest
