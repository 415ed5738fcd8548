// The wrappers through which the plug-in reaches every host object: which host operation each
// forwards to, what it answers when the host lacks the interface, the references it takes and
// gives back, and the children it owns.
#include "Audio/AAXLibrary/AAX_EntryGuard.h"
#include "Audio/AAXLibrary/AAX_VAutomationDelegate.h"
#include "Audio/AAXLibrary/AAX_VCollection.h"
#include "Audio/AAXLibrary/AAX_VController.h"
#include "Audio/AAXLibrary/AAX_VHostServices.h"
#include "Audio/AAXLibrary/AAX_VTransport.h"
#include "Audio/AAXLibrary/AAX_VViewContainer.h"
#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kel::test::hostwrappertest {
namespace {

// Runs the wrappers against fakes of the host and checks both sides: the result the wrapper
// returns, and the calls, values and reference counts the fake has recorded. CFakeHost hands out
// collections, descriptors and property maps through its factory, while CFakeController and
// CFakeViewContainer are passed to their wrappers directly. Options fixed before a fake is built
// make it withhold the factory or a second interface version, or report success without an object.
// Where references are counted at the end, the wrappers live in an inner block or are destroyed
// explicitly, since they give their references back on destruction.
void renderNothing(AAX_AlgorithmContext* const*, const void*) {}

// One row of a table of calls. Results are widened to int64_t so that result codes, sizes and
// yes-or-no answers fit the same column.
struct MissingCase {
    const char* name;
    std::function<int64_t()> call;
    int64_t expected;
};

// Every operation of a wrapper built with no host interface behind it.
void checkMissing(const MissingCase* cases, size_t count) {
    // EXPECT lets the loop run on after a mismatch, so one run names every wrong row.
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(cases[i].call(), cases[i].expected) << cases[i].name;
}

TEST(HostWrapperTest, QueriedWrappersFromNullAnswerTheirMissingResults) {
    AAX_VController controller(nullptr);
    AAX_VTransport transport(nullptr);
    AAX_VAutomationDelegate automation(nullptr);
    AAX_VViewContainer view(nullptr);
    // These start values are markers that the calls must not overwrite; they are checked again
    // after the table has run.
    float rate = -1.0f;
    uint32_t format = 77;
    double tempo = -1.0;
    bool gesture = true;
    // Most rows expect kAAX_MissingObject, but ForwardNotification needs the second controller
    // version and answers kAAX_Unavailable. The view operations do not answer with that code when
    // the host is absent: they give zero or a null pointer.
    const MissingCase cases[] = {
        {"QuerySampleRate", [&] { return int64_t(controller.QuerySampleRate(&rate)); }, kAAX_MissingObject},
        {"QueryInputFormat", [&] { return int64_t(controller.QueryInputFormat(&format)); },
         kAAX_MissingObject},
        {"QueryOutputFormat", [&] { return int64_t(controller.QueryOutputFormat(&format)); },
         kAAX_MissingObject},
        {"ReportLatency", [&] { return int64_t(controller.ReportLatency(64)); }, kAAX_MissingObject},
        {"SendPacket", [&] { return int64_t(controller.SendPacket(1, "x", 1)); }, kAAX_MissingObject},
        {"ForwardNotification", [&] { return int64_t(controller.ForwardNotification(1, nullptr, 0)); },
         kAAX_Unavailable},
        {"QueryTempo", [&] { return int64_t(transport.QueryTempo(&tempo)); }, kAAX_MissingObject},
        {"AttachControl", [&] { return int64_t(automation.AttachControl("a")); }, kAAX_MissingObject},
        {"DetachControl", [&] { return int64_t(automation.DetachControl("a")); }, kAAX_MissingObject},
        {"RequestValueChange", [&] { return int64_t(automation.RequestValueChange("a", 0.5)); },
         kAAX_MissingObject},
        {"ReportValue", [&] { return int64_t(automation.ReportValue("a", 0.5)); }, kAAX_MissingObject},
        {"BeginGesture", [&] { return int64_t(automation.BeginGesture("a")); }, kAAX_MissingObject},
        {"EndGesture", [&] { return int64_t(automation.EndGesture("a")); }, kAAX_MissingObject},
        {"QueryGesture", [&] { return int64_t(automation.QueryGesture("a", &gesture)); }, kAAX_MissingObject},
        {"QueryViewType", [&] { return int64_t(view.QueryViewType()); }, 0},
        {"QueryNativeView", [&] { return int64_t(view.QueryNativeView() != nullptr); }, 0},
        {"RequestViewSize",
         [&] {
             // The extra braces and the return statement keep the commas of the point's
             // initialiser inside a lambda body; the row is otherwise like its neighbours.
             return int64_t(view.RequestViewSize({1.0f, 2.0f}));
         },
         0},
    };
    checkMissing(cases, std::size(cases));
    // Out values are left alone.
    EXPECT_EQ(rate, -1.0f);
    // Both format queries were given this variable, so the one check covers input and output.
    EXPECT_EQ(format, 77u);
    EXPECT_EQ(tempo, -1.0);
    EXPECT_TRUE(gesture);
}

TEST(HostWrapperTest, CreatedWrappersFromNullAnswerTheirMissingResults) {
    AAX_VCollection collection(nullptr);
    AAX_VHostServices services(nullptr);
    AAX_VPropertyMap map(nullptr);
    EXPECT_EQ(collection.HostInterface(), nullptr);
    // Creation works even without a host: the caller gets a usable wrapper, never null, and learns
    // of the missing host from the results of the later calls.
    AAX_IEffectDescriptor* effect = collection.CreateEffectDescriptor();
    // ASSERT is needed here because the next line and the table call through the pointer.
    ASSERT_NE(effect, nullptr);
    AAX_IComponentDescriptor* component = effect->CreateComponentDescriptor();
    ASSERT_NE(component, nullptr);
    // The marker 13 must survive the failed ReadProperty in the table.
    int32_t value = 13;
    // Two rows differ from the rest. ReadProperty answers 0, meaning that nothing was found, and
    // TraceWithStack, which belongs to the second version of the host services, answers
    // kAAX_Unavailable.
    const MissingCase cases[] = {
        {"RegisterEffect", [&] { return int64_t(collection.RegisterEffect("fx", effect)); },
         kAAX_MissingObject},
        {"SetVendorName", [&] { return int64_t(collection.SetVendorName("v")); }, kAAX_MissingObject},
        {"Collection.AddProductName", [&] { return int64_t(collection.AddProductName("p")); },
         kAAX_MissingObject},
        {"SetVersionNumber", [&] { return int64_t(collection.SetVersionNumber(1)); }, kAAX_MissingObject},
        {"Collection.AttachProperties", [&] { return int64_t(collection.AttachProperties(&map)); },
         kAAX_MissingObject},
        {"RegisterComponent", [&] { return int64_t(effect->RegisterComponent(component)); },
         kAAX_MissingObject},
        {"Effect.AddProductName", [&] { return int64_t(effect->AddProductName("p")); }, kAAX_MissingObject},
        {"SetCategoryMask", [&] { return int64_t(effect->SetCategoryMask(1)); }, kAAX_MissingObject},
        {"RegisterCreateProc", [&] { return int64_t(effect->RegisterCreateProc(nullptr, 0)); },
         kAAX_MissingObject},
        {"Effect.AttachProperties", [&] { return int64_t(effect->AttachProperties(&map)); },
         kAAX_MissingObject},
        {"Reset", [&] { return int64_t(component->Reset()); }, kAAX_MissingObject},
        {"BindAudioInputs", [&] { return int64_t(component->BindAudioInputs(0)); }, kAAX_MissingObject},
        {"BindAudioOutputs", [&] { return int64_t(component->BindAudioOutputs(1)); }, kAAX_MissingObject},
        {"BindBufferLength", [&] { return int64_t(component->BindBufferLength(2)); }, kAAX_MissingObject},
        {"BindAuxiliaryField", [&] { return int64_t(component->BindAuxiliaryField(3)); }, kAAX_MissingObject},
        {"BindSideChainInput", [&] { return int64_t(component->BindSideChainInput(5)); }, kAAX_MissingObject},
        {"BindPrivateData", [&] { return int64_t(component->BindPrivateData(4, 8, 0)); }, kAAX_MissingObject},
        {"RegisterProcessProc",
         [&] {
             // A real function is passed, so the refusal comes from the absent host interface and
             // not from a null procedure.
             return int64_t(component->RegisterProcessProc(renderNothing, &map, nullptr, nullptr, nullptr));
         },
         kAAX_MissingObject},
        {"ReadProperty", [&] { return int64_t(map.ReadProperty(11, &value)); }, 0},
        {"WriteProperty", [&] { return int64_t(map.WriteProperty(11, 1)); }, kAAX_MissingObject},
        {"ReportAssertion", [&] { return int64_t(services.ReportAssertion("f", 1, "n")); },
         kAAX_MissingObject},
        {"Trace", [&] { return int64_t(services.Trace(1, "m")); }, kAAX_MissingObject},
        {"TraceWithStack", [&] { return int64_t(services.TraceWithStack(1, 2, "m")); }, kAAX_Unavailable},
    };
    checkMissing(cases, std::size(cases));
    EXPECT_EQ(value, 13);
}

TEST(HostWrapperTest, HostWithoutFactoryGivesWrappersWithoutInterfacesAndKeepsNoReference) {
    CFakeHost::Options options;
    // The host object exists but does not offer its factory, so wrappers can be built on it yet
    // obtain nothing through it.
    options.offerFactory = false;
    CFakeHost host(options);
    {
        AAX_VCollection collection(&host);
        EXPECT_EQ(collection.HostInterface(), nullptr);
        EXPECT_EQ(collection.SetVendorName("v"), kAAX_MissingObject);
        AAX_VHostServices services(&host);
        EXPECT_EQ(services.Trace(1, "m"), kAAX_MissingObject);
        // The collection holds the host object itself while it lives.
        EXPECT_EQ(host.refs(), 1);
    }
    EXPECT_TRUE(host.allReleased());
    // With no factory to ask, no collection was ever made on the host side.
    EXPECT_TRUE(host.collections().empty());
}

TEST(HostWrapperTest, ControllerWithOnlyVersionOneRefusesVersionTwoWithoutCallingTheHost) {
    CFakeController::Options options;
    // The fake now answers for the first controller version only.
    options.controllerV2 = false;
    CFakeController host(options);
    host.inputFormat = 0x00050005;
    {
        AAX_VController controller(host.unknown());
        // The variable starts at 0, which differs from the host's value, so the check below proves
        // that the host's answer arrived.
        uint32_t format = 0;
        EXPECT_EQ(controller.QueryInputFormat(&format), kAAX_Success);
        EXPECT_EQ(format, 0x00050005u);
        // The wrapper refuses by itself: the log checked next shows that no call reached the host.
        EXPECT_EQ(controller.ForwardNotification(kAAX_NotifyResizeView, "12345678", 8), kAAX_Unavailable);
        EXPECT_TRUE(host.log().linesStartingWith("Controller.ForwardNotification").empty());
        // A refused call of the second version leaves the operations of the first one usable.
        EXPECT_EQ(controller.ReportLatency(32), kAAX_Success);
        EXPECT_EQ(host.latencies, std::vector<int32_t>{32});
    }
    EXPECT_EQ(host.refs(), 0);
    // The final count alone could not show that a reference had been given back once too often, so
    // this is checked separately.
    EXPECT_FALSE(host.overReleased());
}

TEST(HostWrapperTest, QueriedWrappersTakeOneReferencePerVersionAndGiveThemBack) {
    CFakeController host;
    {
        AAX_VController controller(host.unknown());
        // The controller wrapper holds one reference for each of its two interface versions.
        EXPECT_EQ(host.refs(), 2);
        AAX_VTransport transport(host.unknown());
        // The transport wrapper adds two more, 2 + 2 = 4.
        EXPECT_EQ(host.refs(), 4);
        AAX_VAutomationDelegate automation(host.unknown());
        // The automation wrapper queries a single version, which brings the count to 5. A version
        // added to any of these wrappers changes these numbers.
        EXPECT_EQ(host.refs(), 5);
        double tempo = 0.0;
        host.tempo = 93.5;
        EXPECT_EQ(transport.QueryTempo(&tempo), kAAX_Success);
        EXPECT_EQ(tempo, 93.5);
        // With the second version present the call that was refused in the previous test goes
        // through, and a notification without data, null with size 0, is accepted.
        EXPECT_EQ(controller.ForwardNotification(kAAX_NotifyTrackName, nullptr, 0), kAAX_Success);
    }
    EXPECT_EQ(host.refs(), 0);
    EXPECT_FALSE(host.overReleased());

    CFakeViewContainer view;
    // The view's own address serves as a pointer that is easy to recognise; the test compares it
    // and does not use what it points to.
    view.nativeView = &view;
    {
        AAX_VViewContainer container(&view);
        EXPECT_EQ(container.QueryNativeView(), &view);
        // The vertical size comes first. Two different numbers are used so that a swap on the way
        // to the host would show in the checks below.
        EXPECT_EQ(container.RequestViewSize({450.0f, 800.0f}), kAAX_Success);
        ASSERT_EQ(view.sizeRequests.size(), 1u);
        EXPECT_EQ(view.sizeRequests[0].vertical, 450.0f);
        EXPECT_EQ(view.sizeRequests[0].horizontal, 800.0f);
    }
    EXPECT_EQ(view.refs(), 0);
}

TEST(HostWrapperTest, HostServicesWithOnlyVersionOneRefuseTheStackTrace) {
    CFakeHost::Options options;
    // Trace belongs to the version still offered, TraceWithStack to the one withheld.
    options.offerVersion2 = false;
    CFakeHost host(options);
    {
        AAX_VHostServices services(&host);
        EXPECT_EQ(services.Trace(4, "plain"), kAAX_Success);
        // There is no quiet fall-back to the plain trace: the caller is told that the stack trace
        // is unavailable.
        EXPECT_EQ(services.TraceWithStack(4, 8, "stacked"), kAAX_Unavailable);
        EXPECT_TRUE(host.log().linesStartingWith("HostServices.TraceWithStack").empty());
        // The factory was asked for each version separately.
        EXPECT_EQ(host.log().count("Factory.Create HostServices"), 2u);
    }
    EXPECT_TRUE(host.allReleased());
}

TEST(HostWrapperTest, RegisterEffectWithoutDescriptorNeverCallsTheHost) {
    CFakeHost host;
    AAX_VCollection collection(&host);
    // The host interface must be present, otherwise the same result code below would come from the
    // missing host and not from the null descriptor.
    ASSERT_NE(collection.HostInterface(), nullptr);
    EXPECT_EQ(collection.RegisterEffect("com.example.fx", nullptr), kAAX_MissingObject);
    EXPECT_TRUE(host.log().linesStartingWith("Collection.RegisterEffect").empty());
}

TEST(HostWrapperTest, CopyPropertyMapCarriesOnlyPropertiesTenToFourHundredOne) {
    CFakeHost host;
    AAX_VEffectDescriptor effect(&host);
    AAX_IComponentDescriptor* component = effect.CreateComponentDescriptor();
    AAX_IPropertyMap* source = component->CreatePropertyMap();
    // The pairs sit on both sides of each limit, 9 and 10, 401 and 402, with a negative value
    // inside to show that the sign is kept.
    const std::pair<uint32_t, int32_t> written[] = {{5, 50},   {9, 90},     {10, 100},
                                                    {200, -2}, {401, 4010}, {402, 4020}};
    // If a write failed, the copy would lack the value for the wrong reason, so the test stops
    // here.
    for (auto [property, value] : written) ASSERT_EQ(source->WriteProperty(property, value), kAAX_Success);
    // Clearing the log leaves only the calls made by the copy for the count further down.
    host.log().clear();

    // The maps are not deleted here: the component owns the maps created through it, and the
    // effect owns the component.
    AAX_IPropertyMap* copy = component->CopyPropertyMap(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    // The cast looks behind the wrapper at the fake's own map, so the stored values are compared
    // without adding reads to the log.
    auto* fakeCopy = dynamic_cast<CFakePropertyMap*>(copy->HostInterface());
    ASSERT_NE(fakeCopy, nullptr);
    const std::map<uint32_t, int32_t> expected = {{10, 100}, {200, -2}, {401, 4010}};
    EXPECT_EQ(fakeCopy->properties, expected);
    // Every number of the range is read once, in ascending order, and no other.
    const std::vector<std::string> reads = host.log().linesStartingWith("PropertyMap.ReadProperty");
    // From 10 to 401 inclusive makes 401 - 10 + 1 = 392 reads, although only three of those
    // numbers hold a value.
    ASSERT_EQ(reads.size(), 392u);
    EXPECT_EQ(reads.front(), "PropertyMap.ReadProperty 10");
    EXPECT_EQ(reads.back(), "PropertyMap.ReadProperty 401");

    // From a source without any of them, an empty new map.
    AAX_IPropertyMap* empty = component->CreatePropertyMap();
    // Nothing to copy is not a failure: the result is a real map without entries, not null.
    AAX_IPropertyMap* none = component->CopyPropertyMap(empty);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(dynamic_cast<CFakePropertyMap*>(none->HostInterface())->properties.empty());
}

TEST(HostWrapperTest, DestroyingAnEffectDescriptorDestroysWhatWasCreatedThroughIt) {
    CFakeHost host;
    // The unique_ptr allows the effect to be destroyed at a chosen line while the host is still
    // there to be examined.
    auto effect = std::make_unique<AAX_VEffectDescriptor>(&host);
    AAX_IComponentDescriptor* component = effect->CreateComponentDescriptor();
    // The returned pointer can be dropped because the component keeps the map; the map of the next
    // line belongs to the effect itself.
    component->CreatePropertyMap();
    effect->CreatePropertyMap();
    ASSERT_EQ(host.components().size(), 1u);
    ASSERT_EQ(host.propertyMaps().size(), 2u);
    // Without a count above zero first, the check for release at the end would prove nothing.
    EXPECT_GT(host.components()[0]->refs(), 0);
    EXPECT_GT(host.propertyMaps()[0]->refs(), 0);
    // This one call has to take down the component, the component's map and the effect's own map.
    effect.reset();
    EXPECT_TRUE(host.allReleased());
}

TEST(HostWrapperTest, DescriptionReachesTheHostWithEveryChildReleasedAfterwards) {
    CFakeHost host;
    {
        AAX_VCollection collection(&host);
        AAX_IEffectDescriptor* effect = collection.CreateEffectDescriptor();
        AAX_IComponentDescriptor* component = effect->CreateComponentDescriptor();
        component->BindAudioInputs(kAAX_FieldAudioIn);
        component->BindAudioOutputs(kAAX_FieldAudioOut);
        component->BindPrivateData(kAAX_FieldPrivateData, 8, 0);
        AAX_IPropertyMap* properties = component->CreatePropertyMap();
        // The property is written before the process procedure is registered, because the
        // registration hands the map to the host.
        properties->WriteProperty(11, int32_t(kAAX_ManufacturerCode));
        EXPECT_EQ(component->RegisterProcessProc(renderNothing, properties, nullptr, nullptr, nullptr),
                  kAAX_Success);
        // Registration comes before Reset: the fake stores the component's state at this point,
        // and the checks below still find it after the descriptor has been reset for reuse.
        EXPECT_EQ(effect->RegisterComponent(component), kAAX_Success);
        EXPECT_EQ(component->Reset(), kAAX_Success);
        EXPECT_EQ(effect->RegisterCreateProc(nullptr, kAAX_CreateProcGUI), kAAX_Success);
        // The effect is registered once its component and create procedure are in place.
        EXPECT_EQ(collection.RegisterEffect("com.example.fx", effect), kAAX_Success);
        EXPECT_EQ(collection.SetVendorName("Example"), kAAX_Success);

        // The host's records are read inside the block, while the wrappers still hold their
        // references.
        ASSERT_EQ(host.collections().size(), 1u);
        const CFakeCollection& described = *host.collections()[0];
        ASSERT_EQ(described.effects.size(), 1u);
        EXPECT_EQ(described.effects[0].first, "com.example.fx");
        ASSERT_NE(described.effects[0].second, nullptr);
        const CFakeEffectDescriptor& fx = *described.effects[0].second;
        ASSERT_EQ(fx.components.size(), 1u);
        const CFakeComponentDescriptor::State& state = fx.components[0];
        // The list follows the order of the Bind calls, and each number is the field index that
        // was passed.
        const std::vector<std::pair<std::string, int32_t>> fields = {
            {"BindAudioInputs", 0}, {"BindAudioOutputs", 1}, {"BindPrivateData", 4}};
        EXPECT_EQ(state.fields, fields);
        EXPECT_EQ(state.privateDataSize, 8);
        EXPECT_EQ(state.processProc, &renderNothing);
        // A missing property makes at() throw, which fails the test instead of reading a default
        // of 0.
        EXPECT_EQ(state.processProperties.at(11), int32_t(kAAX_ManufacturerCode));
        // The registered procedure is null, so only the presence of its key can be checked.
        EXPECT_EQ(fx.createProcs.count(kAAX_CreateProcGUI), 1u);
        EXPECT_EQ(described.vendorName, "Example");
    }
    EXPECT_TRUE(host.allReleased());
}

TEST(HostWrapperTest, FactoryAnsweringSuccessWithoutObjectRaisesAndLeaksNothing) {
    CFakeHost::Options options;
    // The factory will report success and yet hand back no object, which the wrapper must not take
    // for a usable interface.
    options.factoryWithoutObject = true;
    CFakeHost host(options);
    // The exception is caught by hand because its code has to be examined, which EXPECT_THROW does
    // not allow.
    try {
        AAX_VCollection collection(&host);
        FAIL() << "no exception";
    } catch (const AAX_CHostException& error) {
        // The unsigned literal is above the largest int32_t, so it is converted to compare with
        // the signed code.
        EXPECT_EQ(error.code, int32_t(0x80000005u));
    }
    // The reference the half-built wrapper took on the host went back with it.
    EXPECT_TRUE(host.allReleased());
    // The other wrappers that use the factory raise in the same way, and their references are
    // covered by the check that follows.
    EXPECT_THROW(AAX_VHostServices services(&host), AAX_CHostException);
    EXPECT_THROW(AAX_VPropertyMap map(&host), AAX_CHostException);
    EXPECT_TRUE(host.allReleased());
}

TEST(HostWrapperTest, EntryGuardTurnsAnyExceptionIntoTheUnexpectedResult) {
    CFakeHost::Options options;
    options.factoryWithoutObject = true;
    CFakeHost misbehaving(options);
    // The host exception raised here carries the code 0x80000005, as the previous test shows, but
    // the guard does not pass it on: the caller sees 0x8000FFFF, as for any other exception.
    EXPECT_EQ(aaxGuardedEntry([&] {
                  AAX_VCollection collection(&misbehaving);
                  return kAAX_Success;
              }),
              int32_t(0x8000FFFFu));
    // The return type is spelled out because a body that only throws would be deduced as void.
    EXPECT_EQ(aaxGuardedEntry([]() -> int32_t { throw std::runtime_error("any"); }), int32_t(0x8000FFFFu));
    // A normal return passes through unchanged, even when it is an error code.
    EXPECT_EQ(aaxGuardedEntry([] { return kAAX_MissingObject; }), kAAX_MissingObject);
    // The exception unwound the wrapper inside the guard, so its reference must be back before the
    // guard returned.
    EXPECT_TRUE(misbehaving.allReleased());
}

} // namespace
} // namespace kel::test::hostwrappertest
