// The interface header is the binary contract with a host: identifiers must have the COM byte
// layout, and each operation must sit at its table position. The positions are checked by
// calling through the raw function table of a stand-in host object and reading which operation
// the host recorded.
#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace kel::test::hostinterfacelayouttest {
namespace {

TEST(HostInterfaceLayoutTest, IdentifiersHaveTheComByteLayout) {
    // {964E333D-334C-533F-C2C7-3834C3C23E3E}: three little-endian words, then eight bytes as written.
    const uint8_t expected[16] = {0x3D, 0x33, 0x4E, 0x96, 0x4C, 0x33, 0x3F, 0x53,
                                  0xC2, 0xC7, 0x38, 0x34, 0xC3, 0xC2, 0x3E, 0x3E};
    // The comparison is on raw memory because a host compares and copies identifiers as 16 bytes.
    // Storing the first group as 0x964E333D puts 0x3D first on a little-endian machine, while the
    // last eight bytes keep the order of the text.
    EXPECT_EQ(std::memcmp(&kIID_EffectParameters, expected, 16), 0);
    // COM's IUnknown.
    const uint8_t unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(&kIID_IACFUnknown, unknown, 16), 0);
}

TEST(HostInterfaceLayoutTest, IdentifiersDifferingInOneByteAreNotEqual) {
    for (int byte = 0; byte < 16; ++byte) {
        AcfUID changed = kIID_ControllerV2;
        // Flipping the lowest bit of one byte at a time exposes a comparison that skips any part
        // of the identifier, such as one that looks at the first word alone.
        reinterpret_cast<uint8_t*>(&changed)[byte] ^= 0x01;
        EXPECT_FALSE(changed == kIID_ControllerV2) << "byte " << byte;
    }
    // The same identifier parsed from its text must compare equal, so the inequalities above
    // cannot come from an operator that always answers false.
    EXPECT_TRUE(acfUID("4C59AA0E-D7C0-4205-8B6C-32468D42D202") == kIID_ControllerV2);
}

TEST(HostInterfaceLayoutTest, FourCharacterCodesPutTheFirstCharacterHighest) {
    // Written as numbers, the codes do not depend on how a compiler orders a multi-character
    // literal: 'B' is 0x42 and fills the top byte, 'c' is 0x63 and fills the lowest.
    EXPECT_EQ(kAAX_ManufacturerCode, 0x42726E63u); // 'B' 'r' 'n' 'c'
    EXPECT_EQ(kAAX_NotifyResizeView, 0x4B4C7773u); // 'K' 'L' 'w' 's'
}

// Calls the operation at a table position of an interface pointer, as a host's binary would.
template <typename R, typename... Args>
R callSlot(void* interface, int position, Args... args) {
    using Fn = R (*)(void*, Args...);
    // The first word of an interface object points to its table of functions. The interface
    // pointer itself goes along as the first argument, where the operation expects its object.
    // Callers spell out the argument types, since deduction would pass an AcfUID by value instead
    // of by reference and a nullptr as its own type.
    void** table = *static_cast<void***>(interface);
    return reinterpret_cast<Fn>(table[position])(interface, args...);
}

// One table position to check. The line is fetched through a function because it does not exist
// until call has run; a string stored here would have been read too early.
struct SlotCase {
    const char* name;
    std::function<void()> call;
    std::function<std::string()> lastLine;
    std::string expected;
};

TEST(HostInterfaceLayoutTest, HostOperationsSitAtTheirTablePositions) {
    CFakeHost host;
    CFakeController controller;
    CFakeViewContainer view;
    CFakeCallLog& hostLog = host.log();

    // Objects of every description class, made through the factory at its position 3.
    void* made[5] = {};
    // Pairs of class and interface identifier. The order fixes which element of made holds which
    // object, so it must match the named pointers taken from made below.
    const AcfUID classes[5][2] = {{kCLSID_Collection, kIID_CollectionV1},
                                  {kCLSID_EffectDescriptor, kIID_EffectDescriptorV2},
                                  {kCLSID_ComponentDescriptor, kIID_ComponentDescriptorV2},
                                  {kCLSID_PropertyMap, kIID_PropertyMapV2},
                                  {kCLSID_HostServices, kIID_HostServicesV2}};
    for (int i = 0; i < 5; ++i) {
        // Positions 0 to 2 belong to the unknown operations, so 3 is the factory's first own one.
        // The cast picks the factory base of the fake before the pointer becomes void*, because
        // after that no adjustment to the right table is possible.
        ASSERT_EQ((callSlot<int32_t, const AcfUID&, IACFUnknown*, const AcfUID&, void**>(
                      static_cast<AAX_IACFHostFactory*>(&host), 3, classes[i][0], nullptr, classes[i][1],
                      &made[i])),
                  kACF_Success);
        // A missing object has to stop the test here, since the cases below would read a function
        // table through a null pointer.
        ASSERT_NE(made[i], nullptr);
    }
    void* collection = made[0];
    void* effect = made[1];
    void* component = made[2];
    void* map = made[3];
    void* services = made[4];
    // One fake controller implements several interfaces, each reached through its own base.
    // Casting first selects the table to be read; a plain void* to the controller would give the
    // same table for every interface.
    void* controllerV2 = static_cast<AAX_IACFController_V2*>(&controller);
    void* transport = static_cast<AAX_IACFTransport*>(&controller);
    void* automation = static_cast<AAX_IACFAutomationDelegate*>(&controller);
    void* viewV1 = static_cast<AAX_IACFViewContainer*>(&view);
    const char* id = "Gain";
    const AAX_Point size{450.0f, 800.0f};
    // Operations that answer through a pointer need somewhere to write. The answers are not
    // checked here, just the line the operation records.
    float rate = 0;
    uint32_t format = 0;
    double tempo = 0;
    bool gesture = false;
    int32_t value = 0;

    // These capture the fake by reference and look up the last line when called, so they see what
    // the case has just recorded.
    auto hostLast = [&hostLog] { return hostLog.lines().back(); };
    auto controllerLast = [&controller] { return controller.log().lines().back(); };
    auto viewLast = [&view] { return view.log().lines().back(); };
    // The number in a case's name is the table position it calls. In the expected lines an object
    // or function pointer shows as 1 when given and 0 when null, so "RegisterCreateProc 0 1" is a
    // null pointer followed by the number 1. Distinct numbers, as in "BindPrivateData 4 8 0", also
    // reveal swapped arguments.
    const SlotCase cases[] = {
        {"collection 7", [&] { callSlot<AAX_Result, const char*, void*>(collection, 7, "fx", effect); },
         hostLast, "Collection.RegisterEffect fx 1"},
        {"collection 8", [&] { callSlot<AAX_Result, const char*>(collection, 8, "Brn"); }, hostLast,
         "Collection.SetVendorName Brn"},
        {"collection 9", [&] { callSlot<AAX_Result, const char*>(collection, 9, "P"); }, hostLast,
         "Collection.AddProductName P"},
        {"collection 10", [&] { callSlot<AAX_Result, uint32_t>(collection, 10, 7u); }, hostLast,
         "Collection.SetVersionNumber 7"},
        {"collection 11", [&] { callSlot<AAX_Result, void*>(collection, 11, map); }, hostLast,
         "Collection.AttachProperties 1"},
        {"effect 3", [&] { callSlot<AAX_Result, void*>(effect, 3, component); }, hostLast,
         "Effect.RegisterComponent 1"},
        {"effect 4", [&] { callSlot<AAX_Result, const char*>(effect, 4, "Eq"); }, hostLast,
         "Effect.AddProductName Eq"},
        {"effect 5", [&] { callSlot<AAX_Result, uint32_t>(effect, 5, 1u); }, hostLast,
         "Effect.SetCategoryMask 1"},
        {"effect 7", [&] { callSlot<AAX_Result, void*, uint32_t>(effect, 7, nullptr, 1u); }, hostLast,
         "Effect.RegisterCreateProc 0 1"},
        {"effect 8", [&] { callSlot<AAX_Result, void*>(effect, 8, map); }, hostLast,
         "Effect.AttachProperties 1"},
        {"component 3", [&] { callSlot<AAX_Result>(component, 3); }, hostLast, "Component.Reset"},
        {"component 5", [&] { callSlot<AAX_Result, int32_t>(component, 5, 0); }, hostLast,
         "Component.BindAudioInputs 0"},
        {"component 6", [&] { callSlot<AAX_Result, int32_t>(component, 6, 1); }, hostLast,
         "Component.BindAudioOutputs 1"},
        {"component 7", [&] { callSlot<AAX_Result, int32_t>(component, 7, 2); }, hostLast,
         "Component.BindBufferLength 2"},
        {"component 8", [&] { callSlot<AAX_Result, int32_t>(component, 8, 3); }, hostLast,
         "Component.BindAuxiliaryField 3"},
        {"component 10", [&] { callSlot<AAX_Result, int32_t>(component, 10, 5); }, hostLast,
         "Component.BindSideChainInput 5"},
        {"component 13", [&] { callSlot<AAX_Result, int32_t, int32_t, int32_t>(component, 13, 4, 8, 0); },
         hostLast, "Component.BindPrivateData 4 8 0"},
        {"component 16",
         [&] {
             // The map is the one pointer that is not null, which makes the second argument
             // recognisable: the line reads 0 1 0 0 0.
             callSlot<AAX_Result, void*, void*, void*, void*, void*>(component, 16, nullptr, map, nullptr,
                                                                     nullptr, nullptr);
         },
         hostLast, "Component.RegisterProcessProc 0 1 0 0 0"},
        {"map 3", [&] { callSlot<bool, uint32_t, int32_t*>(map, 3, 11u, &value); }, hostLast,
         "PropertyMap.ReadProperty 11"},
        {"map 4", [&] { callSlot<AAX_Result, uint32_t, int32_t>(map, 4, 12u, 5); }, hostLast,
         "PropertyMap.WriteProperty 12 5"},
        {"services 3",
         [&] { callSlot<AAX_Result, const char*, int32_t, const char*>(services, 3, "f.cpp", 9, "n"); },
         hostLast, "HostServices.ReportAssertion f.cpp 9 n"},
        {"services 4", [&] { callSlot<AAX_Result, int32_t, const char*>(services, 4, 2, "m"); }, hostLast,
         "HostServices.Trace 2 m"},
        {"services 5", [&] { callSlot<AAX_Result, int32_t, int32_t, const char*>(services, 5, 2, 3, "s"); },
         hostLast, "HostServices.TraceWithStack 2 3 s"},
        {"controller 4", [&] { callSlot<AAX_Result, float*>(controllerV2, 4, &rate); }, controllerLast,
         "Controller.QuerySampleRate"},
        {"controller 5", [&] { callSlot<AAX_Result, uint32_t*>(controllerV2, 5, &format); }, controllerLast,
         "Controller.QueryInputFormat"},
        {"controller 6", [&] { callSlot<AAX_Result, uint32_t*>(controllerV2, 6, &format); }, controllerLast,
         "Controller.QueryOutputFormat"},
        {"controller 10", [&] { callSlot<AAX_Result, int32_t>(controllerV2, 10, 64); }, controllerLast,
         "Controller.ReportLatency 64"},
        {"controller 12",
         [&] { callSlot<AAX_Result, int32_t, const void*, uint32_t>(controllerV2, 12, 3, "ab", 2u); },
         controllerLast, "Controller.SendPacket 3 2"},
        {"controller 20",
         [&] {
             // The host logs the code in decimal, 1263302515 for 0x4B4C7773, so the expected line
             // is built from the constant.
             callSlot<AAX_Result, uint32_t, const void*, uint32_t>(controllerV2, 20, kAAX_NotifyResizeView,
                                                                   "", 0u);
         },
         controllerLast, "Controller.ForwardNotification " + std::to_string(kAAX_NotifyResizeView) + " 0"},
        {"transport 3", [&] { callSlot<AAX_Result, double*>(transport, 3, &tempo); }, controllerLast,
         "Transport.QueryTempo"},
        {"automation 3", [&] { callSlot<AAX_Result, const char*>(automation, 3, id); }, controllerLast,
         "Automation.AttachControl Gain"},
        {"automation 4", [&] { callSlot<AAX_Result, const char*>(automation, 4, id); }, controllerLast,
         "Automation.DetachControl Gain"},
        {"automation 5", [&] { callSlot<AAX_Result, const char*, double>(automation, 5, id, 0.25); },
         controllerLast, "Automation.RequestValueChange Gain 0.25"},
        {"automation 6", [&] { callSlot<AAX_Result, const char*, double>(automation, 6, id, 0.5); },
         controllerLast, "Automation.ReportValue Gain 0.5"},
        {"automation 7", [&] { callSlot<AAX_Result, const char*>(automation, 7, id); }, controllerLast,
         "Automation.BeginGesture Gain"},
        {"automation 8", [&] { callSlot<AAX_Result, const char*>(automation, 8, id); }, controllerLast,
         "Automation.EndGesture Gain"},
        {"automation 9", [&] { callSlot<AAX_Result, const char*, bool*>(automation, 9, id, &gesture); },
         controllerLast, "Automation.QueryGesture Gain"},
        {"view 3", [&] { callSlot<int32_t>(viewV1, 3); }, viewLast, "View.QueryViewType"},
        {"view 4", [&] { callSlot<void*>(viewV1, 4); }, viewLast, "View.QueryNativeView"},
        {"view 6", [&] { callSlot<AAX_Result, const AAX_Point&>(viewV1, 6, size); }, viewLast,
         "View.RequestViewSize 450 800"},
    };
    for (const SlotCase& c : cases) {
        // The call must come before the lookup of the last line. If a position shifted in the
        // header, a neighbouring operation would run and leave a different line, or none.
        c.call();
        EXPECT_EQ(c.lastLine(), c.expected) << c.name;
    }
    // The factory handed each object over with a reference that belongs to the caller. They go
    // back after the loop, because the cases call through these pointers.
    for (void* object : made) static_cast<IACFUnknown*>(object)->Release();
}

TEST(HostInterfaceLayoutTest, UnknownOperationsSitAtPositionsZeroToTwo) {
    CFakeController controller;
    void* object = static_cast<AAX_IACFController*>(&controller);
    void* out = nullptr;
    EXPECT_EQ((callSlot<int32_t, const AcfUID&, void**>(object, 0, kIID_TransportV1, &out)), kACF_Success);
    // The query starts from the controller interface but must return the pointer of the transport
    // base, which is the one whose table holds the transport operations.
    EXPECT_EQ(out, static_cast<void*>(static_cast<AAX_IACFTransport*>(&controller)));
    // The successful query already took one reference, so adding another answers 2, and the two
    // releases answer 1 and 0.
    EXPECT_EQ(callSlot<uint32_t>(object, 1), 2u);
    EXPECT_EQ(callSlot<uint32_t>(object, 2), 1u);
    EXPECT_EQ(callSlot<uint32_t>(object, 2), 0u);
    // Reaching 0 is a balanced count; one release more would be one too many.
    EXPECT_FALSE(controller.overReleased());
}

} // namespace
} // namespace kel::test::hostinterfacelayouttest
