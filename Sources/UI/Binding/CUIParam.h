// The value a control edits ("ui:ui-param"): a child of an owner that mixes in
// CUIParamUpdateHandler, bound to elements of an audio parameter through a CParamBridge in the
// current group, to a shared attribute (attribute "shared-attribute") or to its own simple
// attribute "shared-attribute-value". Reads and writes in
// plain, normalised and text form, turns each edit bracket into one undo entry (created at the
// first actual write, submitted by the outermost endEdit) and passes every change to the owner,
// optionally deferred and delivered in runs. Main thread only.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <set>
#include <vector>

namespace kel {

class CByteBuffer;
class CParamBridge;
class CSharedAttribute;
class CUIParamUpdateHandler;

// One element as four doubles, component c at position c; positions beyond the size are 0.
struct CUIValue {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
};

class CUIParam : public CObject {
public:
    CUIParam() = default;
    ~CUIParam() override = default;

    CError* init() override;       // binds and registers with the owner [main thread]
    CError* initChilds() override; // listens to the bridge, sends a full change [main thread]

    // Recomputes the activity (simple attribute, or a bridge with info and a non-negative
    // element) and tells the owner when it flipped. [main thread]
    bool isActive();
    int32_t getElementCount(int32_t group); // [main thread]
    int32_t getElementSize();               // [main thread]
    double getMinValue(int32_t component);  // [main thread]
    double getMaxValue(int32_t component);  // [main thread]

    // Reading; group -1 = the current group; zeros / empty when inactive. [main thread]
    CUIValue getValue(int32_t element, int32_t group = -1);
    CUIValue getNormValue(int32_t element, int32_t group = -1);
    void getValueText(int32_t element, CString& out, int32_t mode, int32_t group = -1, int32_t component = 0);
    double getDefaultValue(int32_t element, int32_t component);     // [main thread]
    double getDefaultNormValue(int32_t element, int32_t component); // [main thread]
    // The text of the default's normalised value; empty without bridge. [main thread]
    void getDefaultValueText(CString& out, int32_t element, int32_t component, int32_t mode);
    // The raw item of a bridged, active element of the current group; null otherwise. [main thread]
    const CByteBuffer* getDataItem(int32_t element, int32_t component);
    double normToDisplay(int32_t component, double norm);    // 0 without bridge [main thread]
    double displayToNorm(int32_t component, double display); // 0 without bridge [main thread]

    // Writing; each opens a pending edit first; nothing when inactive. [main thread]
    void setValue(int32_t element, int32_t group, const CUIValue& value);
    void setNormValue(int32_t element, int32_t group, const CUIValue& value);
    void setNormValues(int32_t first, int32_t count, const CUIValue* records, bool replacing,
                       int32_t group = -1);
    void setValueText(int32_t element, const CString& text, int32_t component = 0);
    // Bridged only; the buffer's bytes are moved. [main thread]
    void setDataItem(int32_t element, int32_t component, CByteBuffer& bytes);
    // Bridged: the bridge's reset (element -1 with offset 0 = the whole group). Otherwise the
    // shared attribute's "def-value" or the own "simple-def-value". Opens no pending edit.
    // [main thread]
    void resetValue(int32_t element, bool doCreateUndo, bool useFirstElement, int32_t group = -1,
                    int32_t undoId = -1);
    // Copies the current group's plain values exactly into the target group (or back), as one
    // submitted undo entry titled for the destination. [main thread]
    void copyToGroup(int32_t target);
    void copyFromGroup(int32_t source);

    // Edit bracket: the outermost begin records a pending edit; the outermost end submits the
    // entry the first write opened (unless handled elsewhere) and always drops a pending edit
    // that no write consumed. [main thread]
    void beginEdit(bool merge = false, int32_t mergeId = -1, const std::vector<int32_t>* groups = nullptr,
                   bool noUndo = false);
    void endEdit(bool undoHandledElsewhere = false);

    // Deferred notification: set by the owner; flush delivers the runs collected. [main thread]
    void setDeferred(bool deferred) { m_deferred = deferred; }
    bool isDeferred() const { return m_deferred; }             // [main thread]
    void clearChangedElements() { m_changedElements.clear(); } // [main thread]
    CError* flushChangedElements();

    // Event and attribute handlers. [main thread]
    CError* onParamChange(CAttrMap& parameters);
    CError* onGroupChange(CAttrMap& parameters);
    CError* attrElement();
    // "bridge" after init: rebinds to the new bridge, tells the owner its activity and a full
    // change. Earlier settings are taken by init. [main thread]
    CError* attrBridge();
    CError* attrSharedAttributeValue();

    CParamBridge* bridge() const { return m_bridge; }         // [main thread]
    int32_t elementOffset() const { return m_elementOffset; } // [main thread]
    int32_t currentGroup() const { return m_currentGroup; }   // [main thread]
    bool isEditPending() const { return m_editPending; }      // [main thread]
    int32_t editDepth() const { return m_editDepth; }         // [main thread]

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    int32_t groupOf(int32_t group) const { return group < 0 ? m_currentGroup : group; }
    bool isBridged() const { return m_bridge != nullptr; }
    void openPendingChange();
    void clearPending();
    void setSimpleValue(double x);
    CError* setAttrValueText(const CString& text);
    double valueTextNumber() const;
    CError* fullChange();
    void copyGroup(int32_t source, int32_t destination);

    CParamBridge* m_bridge = nullptr; // not owned
    int32_t m_elementOffset = 0;
    int32_t m_currentGroup = 0;
    std::set<int32_t> m_changedElements;
    bool m_active = false;
    bool m_undoOpened = false;
    bool m_deferred = false;
    bool m_isSimpleAttr = false;
    bool m_isUpdateOnAnyGroup = false;
    bool m_editPending = false;
    bool m_merge = false;
    bool m_noUndo = false;
    int32_t m_mergeId = -1;
    std::vector<int32_t> m_groupList;
    CUIParamUpdateHandler* m_owner = nullptr;
    CSharedAttribute* m_sharedAttribute = nullptr; // not owned
    CString m_valueText;
    double m_simpleMin = 0.0;
    double m_simpleMax = 1.0;
    int32_t m_editDepth = 0;
};

} // namespace kel
