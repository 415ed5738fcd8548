// The editor's proxy of one audio parameter ("ui:param-bridge"): listens to it through the
// editor's endpoint (attribute "interface-client"), keeps a local copy of its description and
// values, converts between plain, normalised, display and text forms, and is the one write path
// to the audio side: every write sends "change-param" under the bridge's undo id, applies the
// same update locally and raises "param-change" at once, then takes in the replies already
// queued. Also names and drives the undo entries of its parameter. Main thread only.
#pragma once

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceListener.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>
#include <vector>

namespace kel {

class CAudioParamInfo;
class CAudioParamUpdate;
class CParamInterfaceClient;

class CParamBridge : public CObject, public CParamInterfaceParamListener {
public:
    static constexpr int32_t kAllGroups = 9999;

    CParamBridge() = default;
    // Frees the info copy; the listening itself ends in the listener base. [main thread]
    ~CParamBridge() override;

    // CObject's init, then binds the client reference. [main thread]
    CError* init() override;
    // Stops listening and removes an own pending undo entry, then releases. [main thread]
    CError* release() override;

    // "param": ends the old listening (dropping the info) and listens to the new name. [main thread]
    CError* attrParam();
    // "reset" with "group", "element", "undo-id", "do-create-undo", "use-first-element". [main thread]
    CError* onReset(CAttrMap& parameters);
    // Listener interface. [main thread]
    CError* onParamInfo(CInterfaceMessageReader& reader) override;
    CError* onParamValues(const CAudioParamUpdate& update) override;

    // --- Conversions of component c (0 without info) -------------------------------------------
    double normToValue(int32_t c, double norm) const;                            // [main thread]
    double valueToNorm(int32_t c, double value) const;                           // [main thread]
    double normToDisplay(int32_t c, double norm) const;                          // [main thread]
    double displayToNorm(int32_t c, double display) const;                       // [main thread]
    void valueToText(CString& out, int32_t c, int32_t mode, double value) const; // [main thread]
    void normToText(CString& out, int32_t c, int32_t mode, double norm) const;   // [main thread]
    double textToValue(const CString& text, int32_t c) const;                    // [main thread]

    // --- Reading (group g, element e; stored values, else the element's defaults) ---------------
    // Elements of group g; 0 for a negative or unstored group. [main thread]
    int32_t getElementCount(int32_t g) const;
    // Element-size plain / normalised values into out (room for the element size). [main thread]
    void getValues(int32_t g, int32_t e, double* out) const;
    void getNormValues(int32_t g, int32_t e, double* out) const;
    // Empty when c is not below the element size. [main thread]
    void getValueText(int32_t g, int32_t e, int32_t c, CString& out, int32_t mode) const;
    // The raw item the value names; a shared empty buffer otherwise. [main thread]
    const CByteBuffer& getDataItem(int32_t g, int32_t e, int32_t c) const;
    double getDefaultValue(int32_t e, int32_t c) const;     // 0 without info [main thread]
    double getDefaultNormValue(int32_t e, int32_t c) const; // 0.5 without info [main thread]

    // --- Writing (nothing without info or for a negative group) --------------------------------
    void setValues(int32_t g, int32_t e, const double* values);    // [main thread]
    void setNormValues(int32_t g, int32_t e, const double* norms); // clamped to 0..1 [main thread]
    // count elements from records of four doubles each. [main thread]
    void setNormValuesRange(int32_t g, int32_t first, int32_t count, const double* records, bool replacing);
    // A text parameter takes the text without the control characters (cleanPresetName); a real
    // one its converter's parse, and nothing when it does not parse. [main thread]
    void setValueText(int32_t g, int32_t e, int32_t c, const CString& text);
    // Raw parameters only; the buffer's bytes are moved. [main thread]
    void setDataItem(int32_t g, int32_t e, int32_t c, CByteBuffer& buffer);
    // The one write path: clamps, sends, applies locally when asked, polls. [main thread]
    void changeValues(int32_t g, int32_t first, int32_t count, const double* values, bool replacing,
                      bool applyLocally);
    // Replaces the destination group by the source group's plain values, recorded into undoId. A
    // source group without elements here (never edited) gives the default rows it reads as.
    // [main thread]
    void copyGroupValues(int32_t source, int32_t destination, int32_t undoId);
    // Group -1 = all, element -1 = whole group. A raw parameter given a reset item writes that item
    // as each group's one element instead of its definition's default. [main thread]
    void resetParam(int32_t g, int32_t e, int32_t undoId, bool doCreateUndo, bool useFirstElement);
    // The item a reset of this raw parameter writes, for a parameter whose definition default (no
    // bytes) its reader takes as "no data" and ignores, while the reader knows data that puts its
    // own defaults in force (the palette: data without records). Empty: the definition's default.
    // [main thread]
    void setResetItem(const CByteBuffer& bytes) { m_resetItem = bytes; }

    // --- Undo -----------------------------------------------------------------------------------
    // Opens an own entry titled for g or the group list (unless noUndo); clears changed.
    // [main thread]
    void beginChange(int32_t g, bool merge, int32_t mergeId, const int32_t* groups, int32_t groupCount,
                     bool noUndo);
    // Submits an open entry (title kept) and forgets it. [main thread]
    void endChange();
    // Attaches to an entry owned elsewhere; -1 detaches without touching it. [main thread]
    void setUndoId(int32_t id);

    // The visual name of a group: its name from the editor's endpoint, which follows the
    // group-names parameter; its number from 1 when the endpoint knows none. [main thread]
    CString groupName(int32_t g);

    const CAudioParamInfo* paramInfo() const { return m_info; } // [main thread]
    bool hasInfo() const { return m_info != nullptr; }          // [main thread]
    bool isSingleGroup() const;                                 // [main thread]
    int32_t elementSize() const;                                // 0 without info [main thread]
    bool isChanged() const { return m_changed; }                // [main thread]
    // The groups written since the changed flag was last cleared, in order of first write; -1
    // stands for a reset of every group. [main thread]
    const std::vector<int32_t>& changedGroups() const { return m_changedGroups; }
    int32_t undoId() const { return m_undoId; }                      // [main thread]
    int32_t listenerId() const { return m_listenerId; }              // [main thread]
    const CAudioParamStorage& storage() const { return m_storage; }  // [main thread]
    CParamInterfaceClient* client() const { return m_client.get(); } // [main thread]

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    int32_t resolveGroup(int32_t g) const;
    // Component c of the value source of (g, e).
    double sourceValue(int32_t g, int32_t e, int32_t c) const;
    double defaultOf(int32_t e, int32_t c) const;
    void clampInto(int32_t c, double& v) const;
    void raiseParamChange(const CAudioParamUpdate& update);
    void markChanged(int32_t g);
    void clearChanged();
    // The reset item written as the only element of group g (every group for -1), into undoId.
    void writeResetItem(int32_t g, int32_t undoId);

    int32_t m_listenerId = -1;
    bool m_changed = false;
    std::vector<int32_t> m_changedGroups; // kept allocated between gestures
    CAudioParamInfo* m_info = nullptr;
    CAudioParamStorage m_storage;
    int32_t m_undoId = -1;
    CAudioParamData m_pending; // items of the write being made
    CByteBuffer m_resetItem;   // what a reset writes, when not empty (setResetItem)
    CAttrMap m_changeArgs;     // arguments of "param-change", reused
    bool m_raising = false;    // a "param-change" is being dispatched
    mutable CTarget<CParamInterfaceClient*> m_client;
};

} // namespace kel
