// The stand-in host's side of one plug-in instance: the controller object handed to the
// parameters and GUI objects. One object answers the controller, transport and automation
// interfaces (each version can be withheld), reports sample rate and channel formats, records
// latency reports, packets and notifications, and answers automation requests either at once or
// when the test delivers them (a host applying automation on its own thread later). Every call is
// logged. Any thread; the records are guarded.
#pragma once

#include "Fakes/CFakeCallLog.h"
#include "Platform/AAXHostInterfaces.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kel {

class CFakeController final : public AAX_IACFController_V2,
                              public AAX_IACFTransport_V2,
                              public AAX_IACFAutomationDelegate {
public:
    struct Options {
        bool controllerV1 = true;
        bool controllerV2 = true;
        bool transportV1 = true;
        bool transportV2 = true;
        bool automation = true;
    };
    // How RequestValueChange is answered.
    enum class Answer {
        kNone,        // recorded only
        kImmediately, // the host applies the value before RequestValueChange returns
        kDeferred     // queued until deliverPending
    };
    struct Packet {
        int32_t id;
        std::vector<uint8_t> bytes;
    };
    struct Notification {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };

    CFakeController() : CFakeController(Options()) {}
    explicit CFakeController(Options options) : m_options(options) {}

    int32_t QueryInterface(const AcfUID& iid, void** out) override;
    uint32_t AddRef() override { return m_refCount.addRef(); }
    uint32_t Release() override { return m_refCount.release(); }

    // Controller.
    AAX_Result QuerySampleRate(float* rate) const override;
    AAX_Result QueryInputFormat(uint32_t* stemFormat) const override;
    AAX_Result QueryOutputFormat(uint32_t* stemFormat) const override;
    AAX_Result ReportLatency(int32_t samples) override;
    AAX_Result SendPacket(int32_t packetId, const void* data, uint32_t size) override;
    AAX_Result ForwardNotification(uint32_t type, const void* data, uint32_t size) override;
    // Transport.
    AAX_Result QueryTempo(double* beatsPerMinute) const override;
    // Automation.
    AAX_Result AttachControl(const char* identifier) override;
    AAX_Result DetachControl(const char* identifier) override;
    AAX_Result RequestValueChange(const char* identifier, double normalized) override;
    AAX_Result ReportValue(const char* identifier, double normalized) override;
    AAX_Result BeginGesture(const char* identifier) override;
    AAX_Result EndGesture(const char* identifier) override;
    AAX_Result QueryGesture(const char* identifier, bool* inGesture) const override;

    // The instance's parameters object: answered to queries for it (the GUI object's lookup) and
    // given the host's automation answers through acceptHostParamValue. Not owned.
    void setPlugin(AAX_IACFEffectParameters* plugin) { m_plugin = plugin; }
    // Replaces the default answer (the plug-in's acceptHostParamValue) with one of the test's.
    void setApplier(std::function<void(const std::string&, double)> applier) {
        m_applier = std::move(applier);
    }
    void setAnswer(Answer answer) { m_answer = answer; }
    // Applies the queued requests in order; the number applied.
    size_t deliverPending();

    CFakeCallLog& log() { return m_log; }
    int32_t refs() const { return m_refCount.refs(); }
    bool overReleased() const { return m_refCount.overReleased(); }
    // The object as the host hands it to the plug-in.
    IACFUnknown* unknown() { return static_cast<AAX_IACFController*>(this); }

    float sampleRate = 48000.0f;
    uint32_t inputFormat = 0x00010002; // stereo
    uint32_t outputFormat = 0x00010002;
    double tempo = 120.0;

    // The records (read them when no other thread calls in).
    std::vector<int32_t> latencies;
    std::vector<Packet> packets;
    std::vector<Notification> notifications;
    // Where a host passes what the instance forwards: to the GUI object of the same instance,
    // after the record, on the forwarding thread. Empty: recorded only.
    std::function<void(uint32_t type, const void* data, uint32_t size)> forwardTo;
    std::multiset<std::string> attached;    // identifiers attached and not detached
    std::map<std::string, double> reported; // last reported value per identifier
    std::vector<std::pair<std::string, double>> requests;
    std::map<std::string, int32_t> openGestures;

private:
    void apply(const std::string& identifier, double normalized);

    Options m_options;
    mutable CFakeCallLog m_log;
    CFakeRefCount m_refCount;
    AAX_IACFEffectParameters* m_plugin = nullptr;
    std::function<void(const std::string&, double)> m_applier;
    Answer m_answer = Answer::kNone;
    std::deque<std::pair<std::string, double>> m_pending;
    mutable std::recursive_mutex m_mutex;
};

class CFakeViewContainer final : public AAX_IACFViewContainer_V2 {
public:
    explicit CFakeViewContainer(bool offerVersion2 = true) : m_offerV2(offerVersion2) {}
    int32_t QueryInterface(const AcfUID& iid, void** out) override;
    uint32_t AddRef() override { return m_refCount.addRef(); }
    uint32_t Release() override { return m_refCount.release(); }
    int32_t QueryViewType() override;
    void* QueryNativeView() override;
    AAX_Result RequestViewSize(const AAX_Point& size) override;

    CFakeCallLog& log() { return m_log; }
    int32_t refs() const { return m_refCount.refs(); }

    int32_t viewType = 1;
    void* nativeView = nullptr;
    AAX_Result sizeResult = kAAX_Success;
    std::vector<AAX_Point> sizeRequests;
    // A host that resizes its view when asked: called after the record, it answers the request
    // (sizeResult is not used then) and may log what it made. Empty: recorded only.
    std::function<AAX_Result(const AAX_Point& size)> resizeView;

private:
    bool m_offerV2;
    CFakeCallLog m_log;
    CFakeRefCount m_refCount;
};

// A string the host owns and hands to the plug-in (the track name of a notification).
class CFakeHostString final : public AAX_IString {
public:
    explicit CFakeHostString(const char* text = "") : m_text(text ? text : "") {}
    uint32_t Length() const override { return uint32_t(m_text.size()); }
    uint32_t MaxLength() const override { return 255; }
    const char* Get() const override { return m_text.c_str(); }
    void Set(const char* text) override { m_text = text ? text : ""; }
    AAX_IString& operator=(const AAX_IString& other) override {
        m_text = other.Get();
        return *this;
    }
    AAX_IString& operator=(const char* text) override {
        Set(text);
        return *this;
    }

private:
    std::string m_text;
};

} // namespace kel
