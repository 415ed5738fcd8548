// "ui:specstatic-editor": the window in which the user manages the five static-spectrum slots — a
// slot is taken from the live spectrum, filled with a predefined shape, loaded from a spectrum
// file or from a sound file analysed on the spot, saved, or cleared; each row shows a line about
// the spectrum it holds. The editor keeps no spectrum itself: every command ends in writes of the
// static-spectrum UI parameters inside one undo entry, and the spectrum container's views follow.
// It also derives an EQ curve that turns the slots marked "Apply To" into those marked
// "Reference" (matching, CSpectrumStaticEditorMatch.cpp). Main thread only.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Controls/CWinDrag.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class CAudioVizDataSpectrum;
class CByteBuffer;
class CSpectrumCurve;
class CParamInterfaceClient;
class CSpectrumContainer;
class CUIParam;
struct CFileDialogRequest;

class CSpectrumStaticEditor : public CWinDrag, public CUIParamUpdateHandler {
public:
    // The slots the editor manages.
    static constexpr int32_t kSlotCount = 5;
    // The registered UI parameters, in registration order.
    enum : int32_t {
        kParamData,
        kParamEnable,
        kParamName,
        kParamSource,
        kParamTarget,
        kParamAvgTime,
        kParamBlockSize,
        kParamWindow,
        kParamOverlap,
        kParamType,
        kParamGroupNames,
        kParamHostTrackName,
        kParamInstanceName,
        kParamCount
    };

    // The EQ curve parameters matching can write (".ui-param-curve-eq" ... "-eq5"), optional.
    static constexpr int32_t kCurveParamCount = 5;
    // The point count of matching without a bound ".ui-param-match-points", and its limits: a
    // count outside them builds no curves and writes nothing.
    static constexpr int32_t kDefaultMatchPoints = 30;
    static constexpr int32_t kMinMatchPoints = 2;
    static constexpr int32_t kMaxMatchPoints = 4096;

    // One point of a matched curve: its frequency (Hz) and linear gain.
    struct CMatchPoint {
        double frequency = 0.0;
        double gain = 1.0;
    };

    CSpectrumStaticEditor();
    // Releases the references; the undo group ends its pending entry. [main thread]
    ~CSpectrumStaticEditor() override;

    // The frame's events, then "load-snapshot", "perform-spectrum-load", "perform-spectrum-save",
    // "predef-snapshot", "reset-snapshot", "save-snapshot" and "take-snapshot", each with its
    // parameters. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // References, undo group, UI parameter registrations and the dialogs' result events.
    // [main thread]
    CError* init() override;
    // The children, then the five rows. [main thread]
    CError* initChilds() override;
    // A change of the stored spectra refreshes the five rows. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& info) override;

    // Event handlers ("slot-index" names the row). [main thread]
    virtual CError* onLoadSnapshot(CAttrMap& parameters);
    // "mask-spectrums": builds the two match curves only. [main thread]
    virtual CError* onMaskSpectrums();
    // "match-spectrums": builds the curves and writes the matched curve into the EQ curve
    // parameter "selected-curve-index" names (0 to 4), as one undo step "Spectrum match".
    // [main thread]
    virtual CError* onMatchSpectrums();
    virtual CError* onPerformSpectrumLoad(CAttrMap& parameters);
    virtual CError* onPerformSpectrumSave(CAttrMap& parameters);
    virtual CError* onPredefSnapshot(CAttrMap& parameters);
    virtual CError* onResetSnapshot(CAttrMap& parameters);
    virtual CError* onSaveSnapshot(CAttrMap& parameters);
    virtual CError* onTakeSnapshot(CAttrMap& parameters);

    // Refreshes one row: its "is-inactive" and its info line. [main thread]
    CError* updateSlotInfo(int32_t slot);
    // Names a slot after a file: the name without its extension and without a trailing
    // parenthesis part, trimmed; no change is recorded when the name is already that.
    // [main thread]
    void setSlotNameFromFile(int32_t slot, const CString& fileName);
    // The proposed file name of a slot: "name (block type seconds)", empty without a record.
    // [main thread]
    CString getDefaultFileName(int32_t slot);
    // Item type of "analysis-types" (empty pieces skipped); empty outside the list. [main thread]
    CString getAnalysisTypeText(int32_t type);
    // The window type's name: 0 "Hann", 2 "Hi-Res", 3 "Dome", every other "Blackman".
    // [any thread, not audio]
    static CString windowTypeName(int32_t type);
    // "wav", "w64", "rf64", "bwf", "aif", "aiff" (lower case). [any thread, not audio]
    static bool isPCMFileExtension(const CString& extension);
    // Adds the sound-file types to a file-dialog request. [any thread, not audio]
    static void addSoundFileTypes(CFileDialogRequest& request);
    // Writes a spectrum CSV file. [main thread]
    static CError* writeToCSVFile(const CString& path, const CAudioVizDataSpectrum& spectrum,
                                  const CString& channelName);
    // With 0 decimals the value rounded half away from zero; otherwise fixed point with that
    // many decimals. [any thread, not audio]
    static CString formatDecimals(double value, int32_t decimals);
    // What a sound-file load tells the user when the reader delivered count stored NaN or
    // infinite samples as 0 ("3 samples that were not numbers (NaN or infinite) were read as 0.").
    // [any thread, not audio]
    static CString nonFiniteSamplesMessage(int64_t count);

    // --- Matching ---------------------------------------------------------------------------
    // Builds the apply and the reference curve from the marked slots holding data, or none (with
    // a message under title when a side has no spectrum, silently for a point count outside
    // kMinMatchPoints .. kMaxMatchPoints or an inactive binding). [main thread]
    CError* prepareMatchCurves(const CString& title);
    // Adds one slot's stored spectrum to a curve; nothing without the slot's view. [main thread]
    CError* addSlotToCurve(int32_t slot, CSpectrumCurve& curve, const CByteBuffer& item);
    // The point count of matching: element 0's text of ".ui-param-match-points" as a whole number
    // (30 when unbound or not a whole number). [main thread]
    int32_t matchPointCount();
    // The matched curve of two computed curves on the grid of pointCount points from 20 Hz to
    // 20 kHz: point k at 20 x r^k with r = 1000^(1 / (pointCount - 1)), for k below the shorter
    // curve's length, with the gain that turns the apply level into the reference level after
    // each curve's mean over those points is removed. Empty for pointCount < 2 or an empty
    // curve. [any thread, not audio]
    static void computeMatchPoints(const CSpectrumCurve& apply, const CSpectrumCurve& reference,
                                   int32_t pointCount, std::vector<CMatchPoint>& out);
    // The curves the last build left; null when it built none. [main thread]
    const CSpectrumCurve* applyCurve() const { return m_applyCurve.get(); }
    const CSpectrumCurve* referenceCurve() const { return m_referenceCurve.get(); }

    // For checks. [main thread]
    CUIParamUndoGroup& undoGroup() { return m_undoGroup; }
    CSpectrumContainer* spectrumContainer() { return m_spectrumContainer.resolve(); }

private:
    CUIParam* param(int32_t index) const { return boundUIParam(m_paramIndex[index]); }
    // Runs the message command of a failed load or save; a reason replaces the message's default
    // text (its "title-message").
    CError* runErrorCommand(const char* eventName, const CString& reason = CString());
    CError* finishLoad(int32_t slot, const CAttrMap& parameters);

    CTarget<CObject*> m_controlSurface;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    CUIParamUndoGroup m_undoGroup;
    CTarget<CSpectrumContainer*> m_spectrumContainer;
    int32_t m_paramIndex[kParamCount] = {};
    int32_t m_curveParamIndex[kCurveParamCount] = {};
    int32_t m_matchPointsIndex = -1;
    std::unique_ptr<CSpectrumCurve> m_applyCurve;
    std::unique_ptr<CSpectrumCurve> m_referenceCurve;
};

} // namespace kel
