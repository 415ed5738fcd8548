// The host binding's shared vocabulary: the COM-style unknown interface, the 16-byte interface
// identifiers, the result and four-character codes, every host interface the plug-in calls with its
// operations at their fixed table positions, the string interface the host calls directly, the
// plug-in-side interfaces the host calls and the algorithm-context record of a render call.
//
// Both sides include this header: the plug-in library (Sources/Audio/AAXLibrary, Sources/Audio/AAX)
// and the stand-in host (Host/). A table position is the index in the interface's function table:
// 0, 1 and 2 are QueryInterface, AddRef and Release, 3 is the first operation of the interface
// itself; a second version extends the first and continues its positions. No interface here has
// a virtual destructor, so the declaration order is the table order; positions the plug-in never
// calls are kept by padding operations (unusedNN, NN being the position) that a host may leave
// alone. Every declaration here: [any thread] as far as this header goes (nothing here locks or
// allocates); which thread may call each operation is the host's rule, stated at its callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// ---------------------------------------------------------------------------------------------
// Results and codes

using AAX_Result = int32_t;

// The host-level results every operation of the binding returns or compares.
enum AAXResultCode : int32_t {
    kAAX_Success = 0,
    kAAX_NoSuchParameter = -20001,   // no host parameter with that identifier, or index out of range
    kAAX_ConversionFailed = -20002,  // a value/text conversion failed, or no output string
    kAAX_MissingObject = -20004,     // a required object or host interface is missing
    kAAX_BadChunkIndex = -20006,     // chunk index other than 0
    kAAX_BadChunkId = -20007,        // chunk identifier other than 1
    kAAX_Unavailable = -20009,       // not available, or an operation the plug-in does not provide
    kAAX_NoController = -20011,      // GUI object initialised without a controller
    kAAX_NegativeStepCount = -20033, // a host parameter reported a negative step count
};

// Results of the component model itself.
inline constexpr int32_t kACF_Success = 0;
inline constexpr int32_t kACF_NoInterface = int32_t(0x80000004u);
// Carried by the exception a wrapper raises when the host factory answers success without an object.
inline constexpr int32_t kACF_FactoryWithoutObject = int32_t(0x80000005u);
// What an exported entry point answers when an exception reached it.
inline constexpr int32_t kACF_UnexpectedException = int32_t(0x8000FFFFu);

// A four-character code, first character in the most significant byte.
constexpr uint32_t aaxFourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

inline constexpr uint32_t kAAX_ManufacturerCode = aaxFourCC("Brnc");
inline constexpr uint32_t kAAX_NotifyEnterOffline = aaxFourCC("AXof");
inline constexpr uint32_t kAAX_NotifyLeaveOffline = aaxFourCC("AXox");
inline constexpr uint32_t kAAX_NotifyTrackName = aaxFourCC("AXtn");  // data: a host string
inline constexpr uint32_t kAAX_NotifyPreview = aaxFourCC("ASPv");    // data: an int32
inline constexpr uint32_t kAAX_NotifyResizeView = aaxFourCC("KLws"); // data: int32 width, height
// The plug-in's own: the host selects factory program N of the instance (data: the int32 N, counted
// from 0). AAX itself has no programs; a host that offers the plug-in's factory bank as programs
// sends this. The answer is kAAX_Success once the program is active, kAAX_NoSuchParameter for an N
// outside the factory bank (the state stays), kAAX_ConversionFailed without 4 bytes of data and
// kAAX_MissingObject before the instance is initialised.
inline constexpr uint32_t kAAX_NotifySelectProgram = aaxFourCC("KLpc");

// ---------------------------------------------------------------------------------------------
// Interface identifiers

// The 16-byte GUID layout: 32-bit, 16-bit and 16-bit words in the machine's (little-endian) byte
// order, then eight bytes. Two identifiers are equal when all 16 bytes are equal.
struct AcfUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend constexpr bool operator==(const AcfUID& a, const AcfUID& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
};
static_assert(sizeof(AcfUID) == 16);

namespace aax_detail {
constexpr uint32_t hexDigit(char c) {
    return c >= '0' && c <= '9'   ? uint32_t(c - '0')
           : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                  : throw "not a hexadecimal digit"; // a compile-time error
}
constexpr uint32_t hexField(const char* text, int digits) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) value = (value << 4) | hexDigit(text[i]);
    return value;
}
} // namespace aax_detail

// An identifier from its registry form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (no braces), so that
// every identifier below is written exactly as it is published.
constexpr AcfUID acfUID(const char (&text)[37]) {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "malformed identifier";
    AcfUID id{aax_detail::hexField(text, 8),
              uint16_t(aax_detail::hexField(text + 9, 4)),
              uint16_t(aax_detail::hexField(text + 14, 4)),
              {}};
    id.data4[0] = uint8_t(aax_detail::hexField(text + 19, 2));
    id.data4[1] = uint8_t(aax_detail::hexField(text + 21, 2));
    for (int i = 0; i < 6; ++i) id.data4[2 + i] = uint8_t(aax_detail::hexField(text + 24 + 2 * i, 2));
    return id;
}

inline constexpr AcfUID kIID_IACFUnknown = acfUID("00000000-0000-0000-C000-000000000046");

// The plug-in's own objects.
inline constexpr AcfUID kIID_EffectParameters = acfUID("964E333D-334C-533F-C2C7-3834C3C23E3E");
inline constexpr AcfUID kIID_EffectParametersV2 = acfUID("F1F47D06-308F-4CC5-9C7C-50A83F8AB813");
inline constexpr AcfUID kIID_EffectParametersV3 = acfUID("D2540E9D-9163-42BB-A6FD-81E10EA32498");
inline constexpr AcfUID kIID_EffectGUI = acfUID("964E323D-424C-5E1A-2227-282423222E1E");
// The interface the host expects back from the plug-in's registration.
inline constexpr AcfUID kIID_RegistrationResult = acfUID("00EEF015-7FD0-11D6-8485-00306542A024");

// The host's objects.
inline constexpr AcfUID kIID_HostFactory = acfUID("382B6A96-7FD0-11D6-BCFE-00306542A024");
inline constexpr AcfUID kCLSID_Collection = acfUID("89882C2D-77BC-42EF-707B-7981B7BD0CCA");
inline constexpr AcfUID kIID_CollectionV1 = acfUID("96D42C2D-EBBC-41DF-B1AB-9991A2EE0CCA");
inline constexpr AcfUID kCLSID_EffectDescriptor = acfUID("89872C2D-75BC-423F-401B-F9A1BAAD0CCA");
inline constexpr AcfUID kIID_EffectDescriptorV1 = acfUID("96D42C2D-EBBC-41EF-D1CB-499442E40FDA");
inline constexpr AcfUID kIID_EffectDescriptorV2 = acfUID("41ECCC52-416B-4072-84BD-40B05210A74C");
inline constexpr AcfUID kCLSID_ComponentDescriptor = acfUID("94872C3D-95BC-413D-D0DB-D9B12AAD0CCA");
inline constexpr AcfUID kIID_ComponentDescriptorV1 = acfUID("96E42C2D-E2BC-51EF-61C7-48994AEB0CDA");
inline constexpr AcfUID kIID_ComponentDescriptorV2 = acfUID("1895259E-AAA9-4F0F-A985-149837B76F89");
inline constexpr AcfUID kCLSID_PropertyMap = acfUID("A587AD3D-D53C-4ADC-D0DD-D9D12DDDDCDA");
inline constexpr AcfUID kIID_PropertyMapV1 = acfUID("96EE2C2D-EECC-5EFF-E2D7-E849E3E2EEEE");
inline constexpr AcfUID kIID_PropertyMapV2 = acfUID("7177DF80-7C9C-11E2-B92A-0800200C9A66");
inline constexpr AcfUID kCLSID_HostServices = acfUID("88882C2D-EBBC-42EF-C0AB-8981B0BD0CCA");
inline constexpr AcfUID kIID_HostServicesV1 = acfUID("96D42C2D-EBBC-41EF-B0AB-9991A0ED0CCA");
inline constexpr AcfUID kIID_HostServicesV2 = acfUID("A207EE9E-B442-11E4-A71E-12E3F512A338");
inline constexpr AcfUID kIID_ControllerV1 = acfUID("9D5E3E3D-52DC-5EFB-2018-DE1DE2E63F4E");
inline constexpr AcfUID kIID_ControllerV2 = acfUID("4C59AA0E-D7C0-4205-8B6C-32468D42D202");
inline constexpr AcfUID kIID_TransportV1 = acfUID("5CEE4EF4-6337-4359-B63B-FE58DC36543A");
inline constexpr AcfUID kIID_TransportV2 = acfUID("203CBD9F-982C-4FE6-A827-07480257AEC3");
inline constexpr AcfUID kIID_AutomationDelegateV1 = acfUID("9D5E3D3D-42DC-5EFA-2217-EEE2E8E53E2E");
inline constexpr AcfUID kIID_ViewContainerV1 = acfUID("22DA0BBC-D550-4D5E-8CC6-734483B8837F");
inline constexpr AcfUID kIID_ViewContainerV2 = acfUID("9143A0BE-7A79-4D02-AE25-AADBA76A50B2");

// ---------------------------------------------------------------------------------------------
// The component model

// Reference counting and interface lookup, positions 0 to 2 of every interface. Objects are never
// deleted through this interface: the last Release does that.
class IACFUnknown {
public:
    // Position 0: out receives the interface with a reference taken, or null with kACF_NoInterface.
    virtual int32_t QueryInterface(const AcfUID& iid, void** out) = 0;
    // Position 1: the new reference count.
    virtual uint32_t AddRef() = 0;
    // Position 2: the new reference count; 0 means the object is gone.
    virtual uint32_t Release() = 0;

protected:
    ~IACFUnknown() = default;
};

// The host's factory, reached by querying a host object for kIID_HostFactory.
class AAX_IACFHostFactory : public IACFUnknown {
public:
    // Position 3: makes an object of a class and answers its interface iid in out.
    virtual int32_t CreateInstance(const AcfUID& classId, IACFUnknown* outer, const AcfUID& iid,
                                   void** out) = 0;

protected:
    ~AAX_IACFHostFactory() = default;
};

// ---------------------------------------------------------------------------------------------
// Strings

// An 8-bit string whose operations the host calls directly (names, identifiers, value texts).
// Unlike the component interfaces it has a virtual destructor, which takes the first two table
// slots; the order of the rest is fixed.
class AAX_IString {
public:
    virtual ~AAX_IString() = default;
    virtual uint32_t Length() const = 0;
    virtual uint32_t MaxLength() const = 0;
    // Zero-terminated, valid until the next change.
    virtual const char* Get() const = 0;
    virtual void Set(const char* text) = 0;
    virtual AAX_IString& operator=(const AAX_IString& other) = 0;
    virtual AAX_IString& operator=(const char* text) = 0;

protected:
    AAX_IString() = default;
    AAX_IString(const AAX_IString&) = default;
};

// ---------------------------------------------------------------------------------------------
// Records and procedures

// A view size: vertical first, then horizontal.
struct AAX_Point {
    float vertical;
    float horizontal;
};

class AAX_IACFPropertyMap;
struct AAX_AlgorithmContext;

// Create procedure of an effect: a new plug-in object, or null.
using AAX_CreateProc = IACFUnknown* (*)();
// Kinds of create procedure.
inline constexpr uint32_t kAAX_CreateProcParameters = 0;
inline constexpr uint32_t kAAX_CreateProcGUI = 1;
// Process procedure of a component: first and end delimit an array of context pointers.
using AAX_RenderProc = void (*)(AAX_AlgorithmContext* const* first, const void* end);

// ---------------------------------------------------------------------------------------------
// Host interfaces of the plug-in description

class AAX_IACFPropertyMap : public IACFUnknown {
public:
    virtual bool ReadProperty(uint32_t property, int32_t* value) const = 0; // 3
    virtual AAX_Result WriteProperty(uint32_t property, int32_t value) = 0; // 4
    virtual AAX_Result unused05() { return kAAX_Unavailable; }              // 5

protected:
    ~AAX_IACFPropertyMap() = default;
};

class AAX_IACFPropertyMap_V2 : public AAX_IACFPropertyMap {
public:
    virtual AAX_Result unused06() { return kAAX_Unavailable; } // 6
    virtual AAX_Result unused07() { return kAAX_Unavailable; } // 7

protected:
    ~AAX_IACFPropertyMap_V2() = default;
};

class AAX_IACFComponentDescriptor : public IACFUnknown {
public:
    virtual AAX_Result Reset() = 0;                                                            // 3
    virtual AAX_Result unused04() { return kAAX_Unavailable; }                                 // 4
    virtual AAX_Result BindAudioInputs(int32_t fieldIndex) = 0;                                // 5
    virtual AAX_Result BindAudioOutputs(int32_t fieldIndex) = 0;                               // 6
    virtual AAX_Result BindBufferLength(int32_t fieldIndex) = 0;                               // 7
    virtual AAX_Result BindAuxiliaryField(int32_t fieldIndex) = 0;                             // 8
    virtual AAX_Result unused09() { return kAAX_Unavailable; }                                 // 9
    virtual AAX_Result BindSideChainInput(int32_t fieldIndex) = 0;                             // 10
    virtual AAX_Result unused11() { return kAAX_Unavailable; }                                 // 11
    virtual AAX_Result unused12() { return kAAX_Unavailable; }                                 // 12
    virtual AAX_Result BindPrivateData(int32_t fieldIndex, int32_t size, int32_t options) = 0; // 13
    virtual AAX_Result unused14() { return kAAX_Unavailable; }                                 // 14
    virtual AAX_Result unused15() { return kAAX_Unavailable; }                                 // 15
    // The three further procedures are null in this system.
    virtual AAX_Result RegisterProcessProc(AAX_RenderProc proc, AAX_IACFPropertyMap* properties,
                                           void* initProc, void* backgroundProc, void* otherProc) = 0; // 16
    virtual AAX_Result unused17() { return kAAX_Unavailable; }                                         // 17
    virtual AAX_Result unused18() { return kAAX_Unavailable; }                                         // 18

protected:
    ~AAX_IACFComponentDescriptor() = default;
};

class AAX_IACFComponentDescriptor_V2 : public AAX_IACFComponentDescriptor {
public:
    virtual AAX_Result unused19() { return kAAX_Unavailable; } // 19

protected:
    ~AAX_IACFComponentDescriptor_V2() = default;
};

class AAX_IACFEffectDescriptor : public IACFUnknown {
public:
    virtual AAX_Result RegisterComponent(AAX_IACFComponentDescriptor* component) = 0; // 3
    virtual AAX_Result AddProductName(const char* name) = 0;                          // 4
    virtual AAX_Result SetCategoryMask(uint32_t mask) = 0;                            // 5
    virtual AAX_Result unused06() { return kAAX_Unavailable; }                        // 6
    virtual AAX_Result RegisterCreateProc(AAX_CreateProc proc, uint32_t kind) = 0;    // 7
    virtual AAX_Result AttachProperties(AAX_IACFPropertyMap* properties) = 0;         // 8
    virtual AAX_Result unused09() { return kAAX_Unavailable; }                        // 9
    virtual AAX_Result unused10() { return kAAX_Unavailable; }                        // 10

protected:
    ~AAX_IACFEffectDescriptor() = default;
};

class AAX_IACFEffectDescriptor_V2 : public AAX_IACFEffectDescriptor {
public:
    virtual AAX_Result unused11() { return kAAX_Unavailable; } // 11

protected:
    ~AAX_IACFEffectDescriptor_V2() = default;
};

class AAX_IACFCollection : public IACFUnknown {
public:
    virtual AAX_Result unused03() { return kAAX_Unavailable; }                                         // 3
    virtual AAX_Result unused04() { return kAAX_Unavailable; }                                         // 4
    virtual AAX_Result unused05() { return kAAX_Unavailable; }                                         // 5
    virtual AAX_Result unused06() { return kAAX_Unavailable; }                                         // 6
    virtual AAX_Result RegisterEffect(const char* effectId, AAX_IACFEffectDescriptor* descriptor) = 0; // 7
    virtual AAX_Result SetVendorName(const char* name) = 0;                                            // 8
    virtual AAX_Result AddProductName(const char* name) = 0;                                           // 9
    virtual AAX_Result SetVersionNumber(uint32_t version) = 0;                                         // 10
    virtual AAX_Result AttachProperties(AAX_IACFPropertyMap* properties) = 0;                          // 11

protected:
    ~AAX_IACFCollection() = default;
};

// ---------------------------------------------------------------------------------------------
// Host interfaces of a running instance

class AAX_IACFController : public IACFUnknown {
public:
    virtual AAX_Result unused03() { return kAAX_Unavailable; }                            // 3
    virtual AAX_Result QuerySampleRate(float* rate) const = 0;                            // 4
    virtual AAX_Result QueryInputFormat(uint32_t* stemFormat) const = 0;                  // 5
    virtual AAX_Result QueryOutputFormat(uint32_t* stemFormat) const = 0;                 // 6
    virtual AAX_Result unused07() { return kAAX_Unavailable; }                            // 7
    virtual AAX_Result unused08() { return kAAX_Unavailable; }                            // 8
    virtual AAX_Result unused09() { return kAAX_Unavailable; }                            // 9
    virtual AAX_Result ReportLatency(int32_t samples) = 0;                                // 10
    virtual AAX_Result unused11() { return kAAX_Unavailable; }                            // 11
    virtual AAX_Result SendPacket(int32_t packetId, const void* data, uint32_t size) = 0; // 12
    virtual AAX_Result unused13() { return kAAX_Unavailable; }                            // 13
    virtual AAX_Result unused14() { return kAAX_Unavailable; }                            // 14
    virtual AAX_Result unused15() { return kAAX_Unavailable; }                            // 15
    virtual AAX_Result unused16() { return kAAX_Unavailable; }                            // 16
    virtual AAX_Result unused17() { return kAAX_Unavailable; }                            // 17
    virtual AAX_Result unused18() { return kAAX_Unavailable; }                            // 18
    virtual AAX_Result unused19() { return kAAX_Unavailable; }                            // 19

protected:
    ~AAX_IACFController() = default;
};

class AAX_IACFController_V2 : public AAX_IACFController {
public:
    virtual AAX_Result ForwardNotification(uint32_t type, const void* data, uint32_t size) = 0; // 20
    virtual AAX_Result unused21() { return kAAX_Unavailable; }                                  // 21
    virtual AAX_Result unused22(void** out) {                                                   // 22
        if (out) *out = nullptr;
        return kAAX_Unavailable;
    }
    virtual AAX_Result unused23() { return kAAX_Unavailable; } // 23

protected:
    ~AAX_IACFController_V2() = default;
};

class AAX_IACFTransport : public IACFUnknown {
public:
    virtual AAX_Result QueryTempo(double* beatsPerMinute) const = 0; // 3
    virtual AAX_Result unused04() { return kAAX_Unavailable; }       // 4
    virtual AAX_Result unused05() { return kAAX_Unavailable; }       // 5
    virtual AAX_Result unused06() { return kAAX_Unavailable; }       // 6
    virtual AAX_Result unused07() { return kAAX_Unavailable; }       // 7
    virtual AAX_Result unused08() { return kAAX_Unavailable; }       // 8
    virtual AAX_Result unused09() { return kAAX_Unavailable; }       // 9
    virtual AAX_Result unused10() { return kAAX_Unavailable; }       // 10
    virtual AAX_Result unused11() { return kAAX_Unavailable; }       // 11
    virtual AAX_Result unused12() { return kAAX_Unavailable; }       // 12

protected:
    ~AAX_IACFTransport() = default;
};

class AAX_IACFTransport_V2 : public AAX_IACFTransport {
public:
    virtual AAX_Result unused13() { return kAAX_Unavailable; } // 13
    virtual AAX_Result unused14() { return kAAX_Unavailable; } // 14
    virtual AAX_Result unused15() { return kAAX_Unavailable; } // 15
    virtual AAX_Result unused16() { return kAAX_Unavailable; } // 16

protected:
    ~AAX_IACFTransport_V2() = default;
};

class AAX_IACFAutomationDelegate : public IACFUnknown {
public:
    virtual AAX_Result AttachControl(const char* identifier) = 0;                         // 3
    virtual AAX_Result DetachControl(const char* identifier) = 0;                         // 4
    virtual AAX_Result RequestValueChange(const char* identifier, double normalized) = 0; // 5
    virtual AAX_Result ReportValue(const char* identifier, double normalized) = 0;        // 6
    virtual AAX_Result BeginGesture(const char* identifier) = 0;                          // 7
    virtual AAX_Result EndGesture(const char* identifier) = 0;                            // 8
    virtual AAX_Result QueryGesture(const char* identifier, bool* inGesture) const = 0;   // 9

protected:
    ~AAX_IACFAutomationDelegate() = default;
};

class AAX_IACFViewContainer : public IACFUnknown {
public:
    virtual int32_t QueryViewType() = 0;                           // 3
    virtual void* QueryNativeView() = 0;                           // 4
    virtual AAX_Result unused05() { return kAAX_Unavailable; }     // 5
    virtual AAX_Result RequestViewSize(const AAX_Point& size) = 0; // 6
    virtual AAX_Result unused07() { return kAAX_Unavailable; }     // 7
    virtual AAX_Result unused08() { return kAAX_Unavailable; }     // 8
    virtual AAX_Result unused09() { return kAAX_Unavailable; }     // 9

protected:
    ~AAX_IACFViewContainer() = default;
};

class AAX_IACFViewContainer_V2 : public AAX_IACFViewContainer {
public:
    virtual AAX_Result unused10() { return kAAX_Unavailable; } // 10
    virtual AAX_Result unused11() { return kAAX_Unavailable; } // 11
    virtual AAX_Result unused12() { return kAAX_Unavailable; } // 12

protected:
    ~AAX_IACFViewContainer_V2() = default;
};

class AAX_IACFHostServices : public IACFUnknown {
public:
    virtual AAX_Result ReportAssertion(const char* file, int32_t line, const char* note) = 0; // 3
    virtual AAX_Result Trace(int32_t priority, const char* message) = 0;                      // 4

protected:
    ~AAX_IACFHostServices() = default;
};

class AAX_IACFHostServices_V2 : public AAX_IACFHostServices {
public:
    virtual AAX_Result TraceWithStack(int32_t priority, int32_t stackPriority, const char* message) = 0; // 5

protected:
    ~AAX_IACFHostServices_V2() = default;
};

// ---------------------------------------------------------------------------------------------
// The plug-in's interfaces, called by the host

class AAX_IParameter; // a host parameter of the plug-in (plug-in side only)

// The parameters object of an instance. The identifier texts are host parameter identifiers;
// "out" arguments are written on success. Version 2 and 3 add the MIDI and curve-display
// operations.
class AAX_IACFEffectParameters : public IACFUnknown {
public:
    virtual AAX_Result attachController(IACFUnknown* controller) = 0;
    virtual AAX_Result detachController() = 0;
    virtual AAX_Result onHostNotification(uint32_t type, const void* data, uint32_t size) = 0;
    virtual AAX_Result countHostParams(int32_t* count) const = 0;
    virtual AAX_Result findMasterBypassId(AAX_IString* identifier) const = 0;
    virtual AAX_Result isHostParamAutomatable(const char* identifier, bool* automatable) const = 0;
    virtual AAX_Result hostParamStepCount(const char* identifier, int32_t* steps) const = 0;
    virtual AAX_Result hostParamName(const char* identifier, AAX_IString* name) const = 0;
    virtual AAX_Result hostParamNameToFit(const char* identifier, AAX_IString* name,
                                          int32_t length) const = 0;
    virtual AAX_Result hostParamDefault(const char* identifier, double* normalized) const = 0;
    virtual AAX_Result setHostParamDefault(const char* identifier, double normalized) = 0;
    virtual AAX_Result hostParamKind(const char* identifier, int32_t* kind) const = 0;
    virtual AAX_Result hostParamLayout(const char* identifier, int32_t* layout) const = 0;
    virtual AAX_Result findHostParam(const char* identifier, AAX_IParameter** parameter) = 0;
    virtual AAX_Result hostParamPosition(const char* identifier, int32_t* index) const = 0;
    virtual AAX_Result hostParamIdAt(int32_t index, AAX_IString* identifier) const = 0;
    virtual AAX_Result hostParamValueInfo(const char* identifier, int32_t selector, int32_t* value) const = 0;
    virtual AAX_Result hostParamValueFromText(const char* identifier, double* normalized,
                                              const AAX_IString& text) const = 0;
    virtual AAX_Result hostParamTextFromValue(const char* identifier, double normalized, AAX_IString* text,
                                              int32_t length) const = 0;
    virtual AAX_Result hostParamCurrentText(const char* identifier, AAX_IString* text,
                                            int32_t length) const = 0;
    virtual AAX_Result hostParamCurrentValue(const char* identifier, double* normalized) const = 0;
    virtual AAX_Result requestHostParamValue(const char* identifier, double normalized) = 0;
    virtual AAX_Result requestHostParamDelta(const char* identifier, double delta) = 0;
    virtual AAX_Result beginHostParamEdit(const char* identifier) = 0;
    virtual AAX_Result endHostParamEdit(const char* identifier) = 0;
    virtual AAX_Result noteHostParamEdit(const char* identifier, bool touched) = 0;
    virtual AAX_Result acceptHostParamValue(const char* identifier, double normalized, int32_t source) = 0;
    virtual AAX_Result acceptHostParamDelta(const char* identifier, double delta) = 0;
    virtual AAX_Result sendDirtyPackets() = 0;
    virtual AAX_Result fillInstanceData(int32_t fieldIndex, void* data, uint32_t size) = 0;
    virtual AAX_Result stateChunkCount(int32_t* count) const = 0;
    virtual AAX_Result stateChunkId(int32_t index, uint32_t* chunkId) const = 0;
    virtual AAX_Result stateChunkSize(uint32_t chunkId, uint32_t* size) = 0;
    virtual AAX_Result copyStateChunk(uint32_t chunkId, void* chunk) = 0;
    virtual AAX_Result applyStateChunk(uint32_t chunkId, const void* chunk) = 0;
    virtual AAX_Result compareStateChunk(const void* chunk, bool* equal) = 0;
    virtual AAX_Result stateChangeCount(int32_t* count) const = 0;
    virtual AAX_Result onIdleTimer() = 0;
    virtual AAX_Result curvePoints(uint32_t curveType, const float* values, uint32_t count,
                                   float* out) const = 0;
    virtual AAX_Result exportCustomBlock(uint32_t blockId, uint32_t size, void* data, uint32_t* written) = 0;
    virtual AAX_Result importCustomBlock(uint32_t blockId, uint32_t size, const void* data) = 0;

protected:
    ~AAX_IACFEffectParameters() = default;
};

class AAX_IACFEffectParameters_V2 : public AAX_IACFEffectParameters {
public:
    virtual AAX_Result exchangeMidiData() = 0;
    virtual AAX_Result renderSplitPath(const void* renderInfo) = 0;
    virtual AAX_Result onMidiNodesChanged(int32_t fieldIndex, const void* packet) = 0;
    virtual AAX_Result onControlMidiNodesChanged(uint32_t nodeId, const void* packet) = 0;

protected:
    ~AAX_IACFEffectParameters_V2() = default;
};

class AAX_IACFEffectParameters_V3 : public AAX_IACFEffectParameters_V2 {
public:
    virtual AAX_Result curveMeterIds(uint32_t curveType, uint32_t* xMeter, uint32_t* yMeter) const = 0;
    virtual AAX_Result curveDisplayRange(uint32_t curveType, float* xMin, float* xMax, float* yMin,
                                         float* yMax) const = 0;

protected:
    ~AAX_IACFEffectParameters_V3() = default;
};

// The editor object of an instance.
class AAX_IACFEffectGUI : public IACFUnknown {
public:
    virtual AAX_Result attachController(IACFUnknown* controller) = 0;
    virtual AAX_Result detachController() = 0;
    virtual AAX_Result onHostNotification(uint32_t type, const void* data, uint32_t size) = 0;
    virtual AAX_Result attachViewContainer(IACFUnknown* container) = 0;
    virtual AAX_Result viewSize(AAX_Point* size) const = 0;
    virtual AAX_Result draw(const void* area) = 0;
    virtual AAX_Result onIdleTimer() = 0;
    virtual AAX_Result onHostParamChanged(const char* identifier) = 0;
    virtual AAX_Result customLabel(const char* identifier, AAX_IString* label) const = 0;
    virtual AAX_Result highlightControl(const char* identifier, bool highlighted, int32_t colour) = 0;

protected:
    ~AAX_IACFEffectGUI() = default;
};

// ---------------------------------------------------------------------------------------------
// The algorithm context

// The record the host fills for every render call of a component: one pointer-sized field per
// declared field index, in index order.
struct AAX_AlgorithmContext {
    float** inputs;          // 0: input channel pointers
    float** outputs;         // 1: output channel pointers
    int32_t* bufferLength;   // 2: frames of this call
    void* auxiliary;         // 3: declared, not read
    void* privateData;       // 4: 8 bytes holding the instance's parameters-object pointer
    int32_t* sideChainIndex; // 5: side-chain channel index, null when none is connected
};

enum AAXContextField : int32_t {
    kAAX_FieldAudioIn = 0,
    kAAX_FieldAudioOut = 1,
    kAAX_FieldBufferLength = 2,
    kAAX_FieldAuxiliary = 3,
    kAAX_FieldPrivateData = 4,
    kAAX_FieldSideChain = 5,
};
static_assert(offsetof(AAX_AlgorithmContext, sideChainIndex) == kAAX_FieldSideChain * sizeof(void*));

} // namespace kel
