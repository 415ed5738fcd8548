// "ui:spectrum-container": the invisible view that owns every spectrum curve behind the equaliser —
// the live spectrum of the current channel group with its secondary curve, an optional underlay
// (the live spectrum of a second group), spectra imported from other instances and the static
// spectra kept in the instance's parameters. It makes its "ui:spectrum" children from a template,
// keeps them in line with its UI parameters, keeps the name labels of imported and static spectra
// elsewhere in the editor, and gives the static spectrum editor its snapshot and shape stores.
// Main thread only.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <vector>

namespace kel {

class CAudioVizDataSpectrum;
class CColorSwatch;
class CSpectrum;
class CUIParam;
class CVizExchange;

// One set of children of the container: a primary curve and, for live slots, a secondary one.
struct CSpectrumSlot {
    int32_t colorIndex = 0;
    double gainShift = 0.0;
    CString groupSelector;
    bool isActive = false;
    bool isFilled = false;
    bool isImported = false;
    bool isStatic = false;
    bool isVisible = true;
    CSpectrum* primary = nullptr;   // a child of the container
    CSpectrum* secondary = nullptr; // a child of the container
    int32_t builtExportSlot = 0;
    int32_t exportSlot = -1;
    CString secondaryVizName;
};

class CSpectrumContainer : public CView, public CUIParamUpdateHandler {
public:
    // Number of predefined shapes setPredefinedSpectrum knows.
    static constexpr int32_t kPredefinedCount = 8;
    // The stored form of a predefined shape: 44.1 kHz, 4096 points, 2049 values.
    static constexpr double kPredefinedSampleRate = 44100.0;
    static constexpr int32_t kPredefinedBlockSize = 4096;

    CSpectrumContainer() = default;
    // Releases the references; the children belong to the object tree. [main thread]
    ~CSpectrumContainer() override;

    // CView's handlers, then "freeze" (with parameters), "specimport-list-ready",
    // "specstatic-list-ready" and "update-slot-names". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Reads the configuration, sizes the slot arrays and sets up the references. [main thread]
    CError* init() override;
    // Makes the live children. [main thread]
    CError* initChilds() override;

    // CUIParamUpdateHandler: keeps the eight parameters by short name and follows their changes.
    // [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;
    // The slots follow one changed parameter; null and unknown parameters do nothing.
    // [main thread]
    virtual CError* updateParamState(CUIParam* uiParam);

    // Event handlers. [main thread]
    virtual CError* onFreeze(CAttrMap& parameters);
    virtual CError* onSpecimportListReady();
    virtual CError* onSpecstaticListReady();
    virtual CError* onUpdateSlotNames();

    // The primary child of static slot, or null outside 0 .. count-1 or without a child.
    // [main thread]
    CSpectrum* getStaticSpectrum(int32_t slot) const;
    // Whether the main slot's primary (0) or secondary (1) child exists and holds data, its
    // curve brought up to date first (a view that was never painted still answers). [main thread]
    bool hasLiveData(int32_t which);
    // Stores the merged record of the main slot's chosen child in static slot's data item and
    // enables the slot; the curve is recomputed first, so a hidden or never painted view gives
    // what it holds now. Nothing without that child or the data parameter. [main thread]
    CError* takeSnapshot(int32_t slot, int32_t which);
    // Stores predefined shape index (0..7) in static slot's data item and enables the slot;
    // another index stores nothing. [main thread]
    CError* setPredefinedSpectrum(int32_t slot, int32_t index);
    // The record of a predefined shape, its values in dB, false for an unknown index.
    // [any thread, not audio]
    static bool buildPredefinedSpectrum(int32_t index, CAudioVizDataSpectrum& out);

    // The views the control surface's level-difference readout compares: the first and second
    // views of the main set and the first view of the extra (underlay) set; null when absent.
    // [main thread]
    CSpectrum* mainPrimary() const { return m_mainSlot.primary; }
    CSpectrum* mainSecondary() const { return m_mainSlot.secondary; }
    CSpectrum* underlayPrimary() const { return m_underlaySlot.primary; }

    // Slot state, for the editor and checks. [main thread]
    const CSpectrumSlot& mainSlot() const { return m_mainSlot; }
    const CSpectrumSlot& underlaySlot() const { return m_underlaySlot; }
    int32_t importSlotCount() const { return int32_t(m_importSlots.size()); }
    const CSpectrumSlot& importSlot(int32_t i) const { return m_importSlots[size_t(i)]; }
    int32_t staticSlotCount() const { return int32_t(m_staticSlots.size()); }
    const CSpectrumSlot& staticSlot(int32_t i) const { return m_staticSlots[size_t(i)]; }

private:
    CError* applySlot(CSpectrumSlot& slot);
    CError* createSpectrumChild(CSpectrumSlot& slot, const CString& vizName, bool isStatic, CSpectrum*& out);
    CError* updateLiveSlots();
    CError* updateImportLabels();
    CError* updateStaticSlots();
    CError* setSlotAttrs(CSpectrum* child, const CSpectrumSlot& slot);
    CString colorText(int32_t index);
    void listenForList(const char* attrName, const char* handlerEvent);

    CTarget<CColorSwatch*> m_colorSwatch;
    std::vector<CSpectrumSlot> m_importSlots;
    CSpectrumSlot m_mainSlot;
    CTarget<CObject*> m_importLabelList;
    CTarget<CObject*> m_staticLabelList;
    std::vector<CSpectrumSlot> m_staticSlots;
    CUIParam* m_paramImportSlots = nullptr;
    CUIParam* m_paramImportColor = nullptr;
    CUIParam* m_paramUnderlayGroup = nullptr;
    CUIParam* m_paramStaticColor = nullptr;
    CUIParam* m_paramStaticData = nullptr;
    CUIParam* m_paramStaticEnable = nullptr;
    CUIParam* m_paramStaticName = nullptr;
    CUIParam* m_paramStaticShift = nullptr;
    CSpectrumSlot m_underlaySlot;
    bool m_useUnderlay = false;
    CTarget<CVizExchange*> m_vizExchange;
};

} // namespace kel
