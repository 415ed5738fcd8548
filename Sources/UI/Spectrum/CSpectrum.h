// "ui:spectrum": one spectrum curve over the equaliser. A live view follows the records the
// audio-side analyser posts under its viz name for the channels of the current channel group; an
// imported view shows what another instance exports into its export slot; a static view shows one
// stored spectrum that only the file and parameter loaders change. The channel records live in
// the view's display curve, which is recomputed at most once per paint. Main thread, except draw,
// which render workers run on what prepareDraw left.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "Other/CPathFill.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Binding/CVizListener.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CAudioVizDataSpectrum;
class CButton;
class CColor;
class CColorSwatch;
class CMinMax;
class CParamGroupSelector;
class CProgressBar;
class CSpectrumCurve;
class CUIParam;
class CValueList;
class CWaveFileBase;

class CSpectrum : public CView, public CUIParamUpdateHandler, public CVizListener {
public:
    // Relative tolerance within which two slopes count as equal.
    static constexpr double kSlopeTolerance = 2.2204461e-16;
    // Records of channels beyond this index are not shown: an imported record would otherwise
    // grow the slots to whatever index it carries.
    static constexpr int32_t kMaxChannelIndex = 8;

    // No curve, no slots. [main thread]
    CSpectrum();
    // Frees the curve and its records (the listener registration went at detachment).
    // [main thread]
    ~CSpectrum() override;

    // CView's handlers, then "color-index", "is-filled", "is-import-spectrum-filling",
    // "gain-shift" and the events "audio-channel-list-update", "audio-channel-names-update",
    // "audio-group-name-update", "freeze", "group-change", "min-max-update",
    // "min-max-freq-update", "update-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The kind, the curve, the bindings, the listener registration, the update timer and the
    // display-setting UI parameters. A static view with a viz name, or a live or imported view
    // without one, fails. A live or imported view without the exchange shows nothing (one log
    // line). [main thread]
    CError* init() override;
    // The colours, the lists and ranges, the names, a channel reset and a first computation; the
    // fill and gain attributes are read again here, since init reset what the definitions had
    // already applied. [main thread]
    CError* initChilds() override;
    // Releases the freeze button and leaves the exchange. [main thread]
    void detachFromParent() override;
    // CView's handler, then the curve follows the new area at the next paint. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Recomputes when needed and prepares the fill and line; false below two points.
    // [main thread]
    bool prepareDraw() override;
    // The prepared paths, fill first. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // CUIParamUpdateHandler: binds the seven display parameters by short name; applies their
    // changes (an unchanged value does nothing). [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // CVizListener. [main thread]
    void onVizReset() override { resetChannels(); }
    void onVizData(const CString& vizName, const CAudioVizData* record) override;

    // Clears every channel (held back while frozen; a static view is left alone). [main thread]
    virtual void resetChannels();

    // Attribute and event handlers. [main thread]
    virtual CError* attrColorIndex(CAttrValue& value);
    virtual CError* attrIsFilled(CAttrValue& value);
    virtual CError* attrIsImportSpectrumFilling(CAttrValue& value);
    virtual CError* attrGainShift(CAttrValue& value);
    virtual CError* onAudioChannelListUpdate();
    virtual CError* onAudioChannelNamesUpdate();
    virtual CError* onAudioGroupNameUpdate();
    virtual CError* onFreeze(CAttrMap& parameters);
    virtual CError* onGroupChange();
    virtual CError* onMinMaxUpdate();
    virtual CError* onMinMaxFreqUpdate();
    virtual CError* onUpdateTimer();

    // At least one shown channel and a merged record of a block size above 0. [main thread]
    bool hasData() const;
    // Slot 0's record of a static view with a slot, else null. [main thread]
    CAudioVizDataSpectrum* getStaticRecord() const;
    // Sizes the channel slots (records, flags, times) to n. [main thread]
    void setChannelCount(int32_t n);
    // The curve must be recomputed; invalidates. [main thread]
    void markCurveChanged();
    // Recomputes a changed curve now rather than at the next paint, for readers of the merged
    // record of a view that is hidden or not painted yet. [main thread]
    void updateCurveNow();
    // Freezes or releases; a release runs a pending reset. [main thread]
    void setFrozen(bool frozen);
    // Display settings then compute (max mode, mapped) for the curve. [main thread]
    void recomputeCurves();
    // Writes the curve's frequency range, point count, level range, x origin and rows from the
    // view's rectangles and the two range objects. [main thread]
    void applyDisplaySettings(CSpectrumCurve& curve);
    // When the view has an area: the curve must be recomputed; invalidates. [main thread]
    void refreshIfSized();

    // The spectrum files into the data item of a static slot parameter (nothing stored on a
    // failure), the data item into this view, and this view's curve or slot 0 out. A file
    // refused for what it is or holds sets *reason to the message for the user
    // (CSpectrumFiles::readCSVIntoParam). [main thread]
    CError* readFromCSVFile(const CString& path, CUIParam& param, int32_t element, CString* reason = nullptr);
    CError* readFromCSFFile(const CString& path, CUIParam& param, int32_t element, CString* reason = nullptr);
    // The spectrum of a whole opened sound file (see CSoundFileAnalysis) into the data item of a
    // static slot parameter: type 0..4 ("RT Avg", "Max", "Avg", "RT Max", "RT Sigma"), block size
    // a power of two 64..65536, window 0..3, overlap 0.5..0.95; averagingTime is not used. The
    // caller has opened progress ("Loading PCM sound file"); its cancel, a closed editor, or
    // released (the progress window's destroyed flag, may be null) set end the analysis without
    // an error and without storing. A read, progress or serialisation error is returned with
    // this view's full name; nothing is stored then. Names: 1 channel "Mono" / "L", 2 "Stereo" /
    // "L+R", more "Multi" / "L+R+3+...". [main thread]
    CError* readFromSoundFile(CWaveFileBase& reader, CProgressBar* progress, int32_t analysisType,
                              int32_t blockSize, int32_t windowType, double overlap, double averagingTime,
                              CUIParam& param, int32_t element, const bool* released);
    // A record that does not read is returned and leaves one empty slot without a redraw.
    CError* readFromParamData(CUIParam& param, int32_t element);
    // The "no data" error (CSpectrumFiles::isNoData) when the curve holds nothing to store.
    CError* writeToParamData(CUIParam& param, int32_t element);
    CError* writeToCSFFile(const CString& path);

    // State, for readers and checks. [main thread]
    CSpectrumCurve& curve() const { return *m_curves[0]; }
    int32_t channelCount() const { return m_channelTimes.count(); }
    bool isFrozen() const { return m_frozen; }
    bool isResetPending() const { return m_resetPending; }
    bool isFilled() const { return m_filled; }
    bool isStaticFilled() const { return m_staticFilled; }
    bool isAntialiased() const { return m_antialiased; }
    bool isCurveChanged() const { return m_curveChanged; }
    bool isStatic() const { return m_static; }
    bool isImported() const { return m_exportSlot != -1; }
    int32_t exportSlot() const { return m_exportSlot; }
    double inactiveTimeout() const { return m_inactiveTimeout; }
    CObject* updateTimer() const { return m_updateTimer; }
    const CString& channelName() const { return m_channelName; }
    const CString& groupName() const { return m_groupName; }
    const CString& vizName() const { return m_vizName; }
    // The button named by the last "freeze" event, looked up by its name: it may be gone (a view
    // destroyed before the spectrum, as when the editor closes). [main thread]
    CButton* freezeButton() const;
    int32_t pathCount() const { return m_pathCount; }
    const CPathFill& path(int32_t i) const { return m_paths[i]; }
    // Times the curve was computed. [main thread]
    int32_t computeCount() const { return m_computeCount; }

private:
    CError* createUIParam(const char* bridgeAttr, const char* name);
    CColor* paletteColor(const CString& name);
    void updateCurveColor();
    // The filled flag of an imported view from the source in force.
    void followImportFilling();
    bool channelListItems(CStringArray& out);
    CError* releaseFreezeButton();

    CTarget<CValueList*> m_channelList;
    CTarget<CValueList*> m_channelNamesList;
    CTarget<CValueList*> m_groupNameList;
    CString m_channelName;
    CTarget<CColorSwatch*> m_colorSwatch;
    double m_inactiveTimeout = 0.0;
    int32_t m_exportSlot = -1;
    int32_t m_exportGroup = -1;
    CString m_freezeButtonName;     // full name of the freeze button, empty when none
    CColor* m_curveColor = nullptr; // the palette's
    CPathFill m_paths[2];
    int32_t m_pathCount = 0;
    CString m_groupName;
    bool m_resetPending = false;
    bool m_filled = false;
    bool m_antialiased = false;
    bool m_frozen = false;
    bool m_importFilling = true;
    bool m_secondary = false;
    bool m_static = false;
    bool m_staticFilled = false;
    CArray<double> m_channelTimes;
    CTarget<CMinMax*> m_levelRange;
    CTarget<CMinMax*> m_frequencyRange;
    bool m_areaChanged = true;
    bool m_curveChanged = true;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CArray<CSpectrumCurve*> m_curves;     // owned; exactly one, made by init
    CColor* m_fillOpacity = nullptr;      // the palette's
    CColor* m_secondaryOpacity = nullptr; // the palette's
    CUIParam* m_paramFilled = nullptr;
    CUIParam* m_paramStaticFilled = nullptr;
    CUIParam* m_paramSlope = nullptr;
    CUIParam* m_paramSmoothing = nullptr;
    CUIParam* m_paramOffset = nullptr;
    CUIParam* m_paramAlign0dB = nullptr;
    CUIParam* m_paramAntialias = nullptr;
    CObject* m_updateTimer = nullptr;             // a child
    CTarget<CVizListenerRegistry*> m_vizExchange; // "ui.viz-exchange", a CVizExchange in the product
    CString m_vizName;
    bool m_registered = false;
    bool m_reportedNoExchange = false;
    int32_t m_computeCount = 0;
};

} // namespace kel
