// A host-exposed parameter ("audio:ext-param"): binds component 0 of one element of one
// parameter and translates between the host's normalised value (0 … 1) and the parameter through
// its first converter. The host's writes go through the parameter's write path; every other
// write of the element is passed to the host bridge once the outermost parameter access ends.
// CAudioExtParamList ("audio:ext-param-list") lists the adapters in host order.
// Host calls arrive on any thread but the render thread's own steady state; the tree is built
// and torn down on the main thread.
#pragma once

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CUpdateListener.h"

#include <atomic>
#include <cstdint>

namespace kel {

class CAudioParam;
class CAudioParamCollector;

class CAudioExtParam : public CObject, public CUpdateListener {
public:
    // Host ext names are at most this long.
    static constexpr int32_t kMaxExtNameLength = 7;

    // [main thread]
    CAudioExtParam() = default;
    // [main thread]
    ~CAudioExtParam() override;

    // Reads "param-collector", "ext-name" (1 to 7 characters), "group", "element-index" and
    // "param-name", subscribes to the parameter's writes and takes its current position.
    // [main thread]
    CError* init() override;
    // Unsubscribes, then the base release. [main thread]
    CError* release() override;

    // The host's write: x limited to 0 … 1; NaN is ignored. [any thread, not audio]
    void setNormalizedValue(double x);
    // The host text (display mode 2) of a normalised value; empty without an info.
    // [any thread, not audio]
    CString getValueText(double x);
    // The normalised position of a typed text; ok false (and the current position returned)
    // when the text is not understood. 0.5 without an info. [any thread, not audio]
    double parseValueText(const CString& text, bool* ok);
    // [any thread, not audio]
    double getNormalizedDefault();
    // [any thread, not audio]
    CString getUnitLabel();
    // [any thread, not audio]
    CString getCurrentText();

    // Set once by the wrapper before the host uses the adapter. [main thread]
    void setHostIndex(int32_t index) { m_hostIndex = index; }
    void setHostBridge(CAudioExtParamHostBridge* bridge) { m_hostBridge = bridge; }
    int32_t hostIndex() const { return m_hostIndex; }    // [any thread]
    const CString& extName() const { return m_extName; } // [any thread]
    // The position last written; read by the host's automation thread without the parameter's
    // lock while the main thread may write it. [any thread, not audio]
    double normValue() const { return m_normValue.load(std::memory_order_acquire); }
    CAudioParam* param() const { return m_param; }          // [any thread]
    int32_t group() const { return m_group; }               // [any thread]
    int32_t elementIndex() const { return m_elementIndex; } // [any thread]

    // A write of the bound parameter. [any thread, not audio]
    void onUpdate(const CUpdateRecord* record) override;

private:
    double currentValue() const;
    double defaultValue() const;

    int32_t m_group = 0;
    int32_t m_elementIndex = 0;
    CString m_extName;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParam* m_param = nullptr;
    int32_t m_hostIndex = -1;
    CAudioExtParamHostBridge* m_hostBridge = nullptr;
    std::atomic<double> m_normValue{0.0};
};

class CAudioExtParamList : public CObject {
public:
    // [main thread]
    CAudioExtParamList() = default;
    // Lists adapter children in order; other children are ignored. [main thread]
    CError* onChildAdded(CObject* child) override;
    // [main thread]
    void removeChild(CObject* child) override;
    // The adapters in host order. [main thread]
    const CArray<CAudioExtParam*>& params() const { return m_params; }

private:
    CArray<CAudioExtParam*> m_params;
};

} // namespace kel
