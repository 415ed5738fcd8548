/*
 * Runs the commands of a set of static spectrum slots: loading a file, saving, setting a
 * predefined shape, clearing and taking a snapshot of live data. Load and save work in two halves:
 * the first handler opens a file dialog that carries the event's parameters along, and the
 * dialog's result event reaches a second handler that does the file work. What a slot holds lives
 * in the raw data parameter, one item per slot, while the slot's view in the spectrum container
 * supplies the record behind the row text. Apart from clearing, the commands that change a slot
 * collect the touched parameters in one shared undo group, which is then committed as a single
 * step or discarded when a load fails or is cancelled.
 */
#include "UI/Spectrum/CSpectrumStaticEditor.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Streams/CFileReader.h"
#include "Other/CColor.h"
#include "Other/CFLACReader.h"
#include "Other/CWaveFile.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"
#include "UI/Text/CTextView.h"

#include <cmath>
#include <memory>

#define KEL_SOURCE "UI/Controls/CSpectrumStaticEditor"

namespace kel {

namespace {

// Entry i is registered into m_paramIndex[i] by init, so the order here must follow the kParam
// constants. A constant added without a name would leave a null pointer at the end of the array.
const char* const kParamNames[CSpectrumStaticEditor::kParamCount] = {
    ".ui-param-specstatic-data",    ".ui-param-specstatic-enable", ".ui-param-specstatic-name",
    ".ui-param-specstatic-source",  ".ui-param-specstatic-target", ".ui-param-spectrum-avgtime",
    ".ui-param-spectrum-blocksize", ".ui-param-spectrum-window",   ".ui-param-spectrum-overlap",
    ".ui-param-spectrum-type",      ".ui-param-group-names",       ".ui-param-host-track-name",
    ".ui-param-instance-name",
};

// The fallback comes back both when the key is absent and when its value does not read as an
// integer. An event without "slot-index" therefore addresses slot 0.
int32_t intParam(CAttrMap& parameters, const char* key, int32_t fallback = 0) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    int32_t v = fallback;
    return node && node->value.readInt(v) ? v : fallback;
}

// An absent key or a value that is not a boolean counts as false.
bool boolParam(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    bool v = false;
    return node && node->value.readBool(v) && v;
}

// Returns a copy, so the result does not depend on the map staying alive. An absent key and a
// value that is not text both give an empty string, which callers cannot tell apart.
CString textParam(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}

// The spectrum files the load dialog offers, in the order shown.
const char* const kLoadTypes[][2] = {
    {"csf", "Compressed spectrum files"}, {"csv", "CSV spectrum files"}, {"flac", "FLAC sound files"},
    {"wav", "Wave sound files"},          {"w64", "Wave64 sound files"}, {"rf64", "RF64 sound files"},
    {"bwf", "BWF sound files"},           {"aif", "AIFF sound files"},   {"aiff", "AIFF sound files"},
};

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// The cast is unchecked: it relies on the handlers being set only on this class's own type record.
// The expansion uses the local name "record", and __LINE__ becomes the line of each use, so an
// error's location tells which event it came from.
#define KEL_STATIC_EDITOR_EVENT(name, operation)                                                             \
    record.setEventParamHandler(name, [](CObject* object, CAttrMap& parameters) {                            \
        return handlerResult(static_cast<CSpectrumStaticEditor*>(object)->operation(parameters),             \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CSpectrumStaticEditor::registerTypeEvents(CObjectTypeRecord& record) {
    CFrame::registerTypeEvents(record);
    KEL_STATIC_EDITOR_EVENT("load-snapshot", onLoadSnapshot);
    // These two handlers take no parameters, so they are registered by hand with setEventHandler
    // and not through the macro.
    record.setEventHandler("mask-spectrums", [](CObject* object) {
        return handlerResult(static_cast<CSpectrumStaticEditor*>(object)->onMaskSpectrums(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("match-spectrums", [](CObject* object) {
        return handlerResult(static_cast<CSpectrumStaticEditor*>(object)->onMatchSpectrums(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    KEL_STATIC_EDITOR_EVENT("perform-spectrum-load", onPerformSpectrumLoad);
    KEL_STATIC_EDITOR_EVENT("perform-spectrum-save", onPerformSpectrumSave);
    KEL_STATIC_EDITOR_EVENT("predef-snapshot", onPredefSnapshot);
    KEL_STATIC_EDITOR_EVENT("reset-snapshot", onResetSnapshot);
    KEL_STATIC_EDITOR_EVENT("save-snapshot", onSaveSnapshot);
    KEL_STATIC_EDITOR_EVENT("take-snapshot", onTakeSnapshot);
}

#undef KEL_STATIC_EDITOR_EVENT

CSpectrumStaticEditor::CSpectrumStaticEditor() = default;

// Releases the references in the reverse of the order in which init sets them up.
CSpectrumStaticEditor::~CSpectrumStaticEditor() {
    m_spectrumContainer.reset();
    m_interfaceClient.reset();
    m_controlSurface.reset();
}

// ---- Lifecycle ------------------------------------------------------------------------------------

CError* CSpectrumStaticEditor::init() {
    KEL_TRY_IN(CWinDrag::init(), getFullName());
    m_controlSurface.init(this, CString(), CString(), nullptr, CString("control-surface"));
    m_controlSurface.reportMissing = true;
    m_interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_interfaceClient.reportMissing = true;
    // The undo group is bound only when the interface client resolves here; the handlers use the
    // group without asking whether it was bound.
    if (CParamInterfaceClient* client = m_interfaceClient.resolve()) m_undoGroup.init(client);
    for (int32_t i = 0; i < kParamCount; ++i)
        m_paramIndex[i] = registerUIParam(CString(kParamNames[i]), true);
    // Matching's parameters: no binding of the product names them.
    for (int32_t i = 0; i < kCurveParamCount; ++i) {
        // The first parameter carries no number and the following ones count from 2: i = 0 gives
        // ".ui-param-curve-eq", i = 1 gives ".ui-param-curve-eq2".
        CString name(".ui-param-curve-eq");
        if (i > 0) name.append(CString::fromInt(i + 1));
        m_curveParamIndex[i] = registerUIParam(name, false);
    }
    m_matchPointsIndex = registerUIParam(CString(".ui-param-match-points"), false);
    m_spectrumContainer.init(this, CString(), CString(), nullptr, CString("spectrum-container"));
    m_spectrumContainer.reportMissing = true;
    // The editor listens to itself: the dialogs are opened with these "on-..." names as their
    // result event, and the subscription turns them into the "perform-..." events that
    // registerTypeEvents binds to the second half of load and save. The names must agree in all
    // three places.
    listenObject(getFullName(), CString("on-spectrum-load"), CString("perform-spectrum-load"));
    listenObject(getFullName(), CString("on-spectrum-save"), CString("perform-spectrum-save"));
    return nullptr;
}

CError* CSpectrumStaticEditor::initChilds() {
    KEL_TRY_IN(CWinDrag::initChilds(), getFullName());
    // Must follow the base call, since updateSlotInfo looks up row views that are children and
    // fails when one cannot be found.
    for (int32_t slot = 0; slot < kSlotCount; ++slot) KEL_TRY_IN(updateSlotInfo(slot), getFullName());
    return nullptr;
}

CError* CSpectrumStaticEditor::onUIParamChangeIndexed(CUIParamChangeInfo& info) {
    // Only the data parameter changes what the rows show. The slot that changed is not looked at,
    // so all rows are refreshed.
    if (info.index != m_paramIndex[kParamData]) return nullptr;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) KEL_TRY_IN(updateSlotInfo(slot), getFullName());
    return nullptr;
}

// ---- Helpers --------------------------------------------------------------------------------------

CString CSpectrumStaticEditor::windowTypeName(int32_t type) {
    // Type 1 and every number not listed read "Blackman". The default is needed because
    // checkRecord lets any window type through, so a loaded file can bring an unknown one.
    switch (type) {
    case 0:
        return CString("Hann");
    case 2:
        return CString("Hi-Res");
    case 3:
        return CString("Dome");
    default:
        return CString("Blackman");
    }
}

// FLAC is left out on purpose of this list: it is opened by CFLACReader, while these extensions go
// to CWaveFile. Code that means "any sound file" has to test for "flac" as well.
bool CSpectrumStaticEditor::isPCMFileExtension(const CString& extension) {
    for (const char* e : {"wav", "w64", "rf64", "bwf", "aif", "aiff"})
        if (extension.equals(e)) return true;
    return false;
}

void CSpectrumStaticEditor::addSoundFileTypes(CFileDialogRequest& request) {
    // Starts at 2 to skip "csf" and "csv", the spectrum formats at the head of kLoadTypes. Those
    // two must stay first, and sound file types must be added after them.
    for (size_t i = 2; i < sizeof kLoadTypes / sizeof kLoadTypes[0]; ++i)
        request.fileTypes.findOrInsert(CString(kLoadTypes[i][0]))->value = CString(kLoadTypes[i][1]);
}

CError* CSpectrumStaticEditor::writeToCSVFile(const CString& path, const CAudioVizDataSpectrum& spectrum,
                                              const CString& channelName) {
    KEL_TRY(CSpectrumFiles::writeCSV(path, spectrum, channelName));
    return nullptr;
}

// The value is scaled to an integer and the decimal point is placed by fromFixedPoint: 1.5 with 3
// decimals is handed over as 1500. An averaging time at checkRecord's limit of 1e9 seconds scales
// to 1e12, far within 64 bits.
CString CSpectrumStaticEditor::formatDecimals(double value, int32_t decimals) {
    if (decimals <= 0) return CString::fromInt64(int64_t(roundHalfAway(value)));
    return CString::fromFixedPoint(std::llround(value * std::pow(10.0, decimals)), decimals);
}

CString CSpectrumStaticEditor::nonFiniteSamplesMessage(int64_t count) {
    CString text = CString::fromInt64(count);
    text.append(count == 1 ? " sample that was not a number (NaN or infinite) was read as 0."
                           : " samples that were not numbers (NaN or infinite) were read as 0.");
    return text;
}

// The names come from a comma-separated attribute and are picked by position, so their order there
// has to follow the analysis type numbers. A type beyond the list gives an empty string, not an
// error.
CString CSpectrumStaticEditor::getAnalysisTypeText(int32_t type) {
    CStringArray types;
    getAttrString("analysis-types").split(',', types, true, true);
    if (type < 0 || type >= types.count()) return CString();
    return types[type];
}

// Without a reason the command runs with null parameters and no "title-message" at all, instead of
// an empty one.
CError* CSpectrumStaticEditor::runErrorCommand(const char* eventName, const CString& reason) {
    CAttrMap parameters;
    if (!reason.isEmpty()) parameters.findOrInsertCStr("title-message")->value.setText(reason);
    KEL_TRY_IN(runCommand(CString(eventName), reason.isEmpty() ? nullptr : &parameters), getFullName());
    return nullptr;
}

// ---- Rows -----------------------------------------------------------------------------------------

CError* CSpectrumStaticEditor::updateSlotInfo(int32_t slot) {
    // Each row is found through an attribute of this editor named after its slot, "path-view0" for
    // slot 0. A row or label that cannot be found is an error, whereas an inactive or absent data
    // parameter just leaves the row as it is.
    CString rowAttr("path-view");
    rowAttr.append(CString::fromInt(slot));
    CView* row = nullptr;
    KEL_TRY_IN(findObjectByAttr(row, rowAttr, true), getFullName());
    CTextView* label = nullptr;
    KEL_TRY_IN(row->findObjectChecked(label, getAttrString("path-info")), getFullName());
    CUIParam* data = param(kParamData);
    if (!isUIParamActive() || !data) return nullptr;
    const CByteBuffer* item = data->getDataItem(slot, 0);
    // A null item and an empty one both mean an empty slot.
    const bool hasData = item && item->size() > 0;
    KEL_TRY_IN(row->setAttrInt(CString("is-inactive"), hasData ? 0 : 1, true), getFullName());
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    CSpectrum* view = container ? container->getStaticSpectrum(slot) : nullptr;
    const CAudioVizDataSpectrum* record = view ? view->getStaticRecord() : nullptr;
    // With no record to describe, the title keeps its old text, though the row's inactive state
    // has already been updated above.
    if (!record) return nullptr;
    CString text;
    // Text is built only when the stored item and the view's record both hold something. Otherwise
    // it stays empty, and setting it below clears what the row showed before.
    if (hasData && record->values.count() > 0) {
        text = getAttrString("info-format");
        text.replaceAll(CString("[ant]"), getAnalysisTypeText(record->spectrumType));
        text.replaceAll(CString("[win]"), windowTypeName(record->window));
        text.replaceAll(CString("[smp]"), CString::fromInt64(int64_t(roundHalfAway(record->sampleRate))));
        text.replaceAll(CString("[blk]"), CString::fromInt(record->blockSize));
        text.replaceAll(CString("[avg]"), formatDecimals(record->averagingTime, 3));
        text.replaceAll(CString("[grp]"), view->groupName());
        text.replaceAll(CString("[chn]"), view->channelName());
    }
    KEL_TRY_IN(label->setAttr(CString("title"), text, true), getFullName());
    return nullptr;
}

// Undoes the naming of getDefaultFileName, so a slot saved under the proposed name keeps its own:
// "Mix (4096 Avg 3).csf" loses its extension, then everything from the last "(", then the blanks,
// leaving "Mix". The caller commits the undo group; nothing is committed here.
void CSpectrumStaticEditor::setSlotNameFromFile(int32_t slot, const CString& fileName) {
    CUIParam* name = param(kParamName);
    if (!isUIParamActive() || !name) return;
    CString result = fileName;
    const int32_t dot = result.findLast(".");
    if (dot >= 0) result = CString::substring(result, 0, dot);
    // Only the last parenthesis goes, so "Bass (Drums) (4096 Avg 3)" keeps the group that
    // onTakeSnapshot put into the name and becomes "Bass (Drums)". A sound file called "Bass
    // (Drums).wav" becomes just "Bass".
    const int32_t paren = result.findLast("(");
    if (paren >= 0) result = CString::substring(result, 0, paren);
    int32_t start = 0, end = result.length();
    while (start < end && isBlank(result.charAt(start))) ++start;
    while (end > start && isBlank(result.charAt(end - 1))) --end;
    result = CString::substring(result, start, end - start);
    CString current;
    name->getValueText(slot, current, 0);
    // An unchanged name returns before the parameter joins the undo group, so the step then holds
    // no name edit.
    if (current.equals(result)) return;
    m_undoGroup.addParam(name);
    name->setValueText(slot, result);
}

// Builds the slot's name followed by block size, analysis type and averaging time in parentheses,
// the form setSlotNameFromFile strips again. An empty slot gives an empty proposal.
CString CSpectrumStaticEditor::getDefaultFileName(int32_t slot) {
    CUIParam* name = param(kParamName);
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    CSpectrum* view = container ? container->getStaticSpectrum(slot) : nullptr;
    const CAudioVizDataSpectrum* record = view ? view->getStaticRecord() : nullptr;
    if (!name || !record || record->values.count() == 0) return CString();
    CString out;
    name->getValueText(slot, out, 0);
    out.append(" (");
    out.append(CString::fromInt(record->blockSize));
    out.append(" ");
    out.append(getAnalysisTypeText(record->spectrumType));
    out.append(" ");
    // Part seconds round up, so an averaging time of 0.4 appears as 1 and not as 0.
    const double seconds = std::ceil(record->averagingTime);
    // Converting an infinite or NaN double to an integer is undefined in C++, so such a time is
    // written as 0.
    out.append(CString::fromInt64(std::isfinite(seconds) ? int64_t(seconds) : 0, 3));
    out.append(")");
    return out;
}

// ---- Load -----------------------------------------------------------------------------------------

CError* CSpectrumStaticEditor::onLoadSnapshot(CAttrMap& parameters) {
    CFileDialogRequest request;
    request.mode = CFileDialogRequest::kModeOpen;
    request.folder = CString(".");
    for (const auto& type : kLoadTypes)
        request.fileTypes.findOrInsert(CString(type[0]))->value = CString(type[1]);
    // A name without extension is a compressed spectrum file as it is; completing it to the first
    // type would open another file.
    request.completesExtension = false;
    request.eventName = CString("on-spectrum-load");
    // The command's own parameters travel with the dialog's result; this is how
    // onPerformSpectrumLoad learns the "slot-index" the user clicked on.
    request.resultParams = parameters;
    request.folderKey = CString("/defpath-spectrum");
    KEL_TRY_IN(CFileDialog::open(this, request), getFullName());
    return nullptr;
}

// Spectrum files are read and stored in the slot in one call. Sound files are only opened at
// first, then analysed under a progress window, during which this editor may be destroyed. Both
// ways end in finishLoad on success.
CError* CSpectrumStaticEditor::onPerformSpectrumLoad(CAttrMap& parameters) {
    const int32_t slot = intParam(parameters, "slot-index");
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    CSpectrum* view = container ? container->getStaticSpectrum(slot) : nullptr;
    CUIParam* data = param(kParamData);
    if (!isUIParamActive() || !data || !view) {
        KEL_TRY_IN(updateSlotInfo(slot), getFullName());
        return nullptr;
    }
    // The parameter joins the undo group before any reader can store into it. From here on
    // finishLoad closes the step, and a refused, failed or cancelled load discards it.
    m_undoGroup.addParam(data);
    CString file = textParam(parameters, "path");
    file.append(textParam(parameters, "filename"));
    const CString extension = CSystem::getFileExtension(file);

    // The reader lives until the handler returns, whichever way it leaves.
    std::unique_ptr<CWaveFileBase> reader;
    CError* error = nullptr;
    // What a file handed over is (a pipe, a device, a file larger than any of its kind) is told
    // before anything opens it; what it holds, by the spectrum readers.
    const bool soundFile = isPCMFileExtension(extension) || extension.equals("flac");
    // Sound files may have any size. A CSV table is held to 16 MiB, and everything else, unknown
    // and absent extensions included, to the 2 MiB of a ".csf" file, because the last branch below
    // reads it as one.
    const int64_t limit = soundFile                 ? CFileReader::kAnySize
                          : extension.equals("csv") ? CSpectrumFiles::kMaxCSVFileBytes
                                                    : CSpectrumFiles::kMaxCSFFileBytes;
    CString reason = CFileReader::refusal(file, limit);
    if (!reason.isEmpty()) {
        // The reason is copied into the error because the original is still needed for the user's
        // message below.
        error = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), file, CString(reason));
    } else if (isPCMFileExtension(extension)) {
        // Kept under its concrete type until open has been called, then moved to the base pointer
        // the analysis takes. The move happens even when opening failed; the shared error branch
        // below deals with that.
        auto wave = std::make_unique<CWaveFile>();
        error = wave->open(file);
        reader = std::move(wave);
    } else if (extension.equals("flac")) {
        auto flac = std::make_unique<CFLACReader>();
        error = flac->openFLAC(file);
        reader = std::move(flac);
    } else if (extension.equals("csv")) {
        error = view->readFromCSVFile(file, *data, slot, &reason);
    } else {
        // Takes every extension not matched above. The slot's item is written by the call itself,
        // and reader stays null.
        error = view->readFromCSFFile(file, *data, slot, &reason);
    }
    if (error) {
        // The user hears of it through the message window, with the reason where the file was
        // refused for what it is or holds; the details go to the log.
        CError::log(error);
        CError::destroy(error);
        m_undoGroup.discard();
        KEL_TRY_IN(runErrorCommand("error-spectrum-load", reason), getFullName());
        return nullptr;
    }
    // A null reader means a spectrum file was read and is already stored, so no analysis is
    // needed.
    if (!reader) return finishLoad(slot, parameters);

    CUIParam* avg = param(kParamAvgTime);
    CUIParam* block = param(kParamBlockSize);
    CUIParam* window = param(kParamWindow);
    CUIParam* overlap = param(kParamOverlap);
    CUIParam* type = param(kParamType);
    if (!avg || !block || !window || !overlap || !type) {
        m_undoGroup.discard();
        return nullptr;
    }
    // The parameter holds an index, not a size: 0 gives 64, 6 gives 4096 and 10 gives 65536. The
    // clamp keeps the shift within that range whatever value the parameter has.
    const int32_t blockIndex = std::clamp(roundHalfAway(block->getValue(0).v[0]), 0, 10);
    const int32_t blockSize = 1 << (blockIndex + 6);
    const int32_t windowType = roundHalfAway(window->getValue(0).v[0]);
    const int32_t analysisType = roundHalfAway(type->getValue(0).v[0]);
    const double averagingTime = avg->getValue(0).v[0];
    const double overlapValue = overlap->getValue(0).v[0];
    CProgressBar* progress = nullptr;
    KEL_TRY_IN(CProgressBar::create(this, progress, CString("Loading PCM sound file"), false, false),
               getFullName());
    // Set by the progress window when it goes, also when this editor's window closes under the
    // analysis: then nothing of this object may be touched any more.
    bool released = false;
    progress->setDestroyedFlag(&released);
    // The progress reports inside this call pump events, so the user can cancel or close the
    // editor before it returns. Until released has been checked, neither members nor the progress
    // pointer may be used.
    error = view->readFromSoundFile(*reader, progress, analysisType, blockSize, windowType, overlapValue,
                                    averagingTime, *data, slot, &released);
    // Only locals are touched here. Even discarding the undo group or calling getFullName would
    // reach into an object that may be gone.
    if (released) {
        CError::destroy(error);
        return nullptr;
    }
    // The flag is a local variable, so the window must let go of it before this function returns.
    // This also keeps the deliberate close below from setting it.
    progress->setDestroyedFlag(nullptr);
    // Read before close, after which the progress window is no longer used.
    const bool stopped = progress->isCancelled();
    if (CError* closeError = progress->close()) {
        // Only one error can be returned: the failed close wins, and the analysis error has to be
        // freed here.
        CError::destroy(error);
        return chainError(closeError, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    // A cancel ends quietly, since the user asked for it; only an error is logged and shown. A
    // cancel that arrives as the analysis finishes still discards the step.
    if (error || stopped) {
        m_undoGroup.discard();
        if (error) {
            CError::log(error);
            CError::destroy(error);
            KEL_TRY_IN(runErrorCommand("error-spectrum-load"), getFullName());
        }
        return nullptr;
    }
    // The spectrum stands, but it is not quite the file's: the user hears how many samples the
    // reader had to read as 0, after the load, in the window the editor's other messages use.
    const int64_t replaced = reader->nonFiniteSamples;
    // The result is kept until the message about replaced samples has been shown, so a failure to
    // finish does not hide that message.
    CError* finished = finishLoad(slot, parameters);
    if (replaced > 0)
        showErrorMessage(nonFiniteSamplesMessage(replaced), CString("Spectrum file load"), false);
    return finished;
}

CError* CSpectrumStaticEditor::finishLoad(int32_t slot, const CAttrMap& parameters) {
    // textParam takes a map it may modify, so the constant parameters are copied first.
    CAttrMap copy = parameters;
    setSlotNameFromFile(slot, textParam(copy, "filename"));
    // Committed after the renaming, so that undoing the load brings back the old spectrum and the
    // old name together.
    m_undoGroup.commit(CString("Static spectrum load"));
    KEL_TRY_IN(updateSlotInfo(slot), getFullName());
    return nullptr;
}

// ---- Save -----------------------------------------------------------------------------------------

CError* CSpectrumStaticEditor::onSaveSnapshot(CAttrMap& parameters) {
    CFileDialogRequest request;
    request.mode = CFileDialogRequest::kModeSave;
    request.folder = CString(".");
    // For an empty slot the dialog opens without a proposed name.
    request.fileName = getDefaultFileName(intParam(parameters, "slot-index"));
    request.fileTypes.findOrInsert(CString("csf"))->value = CString("Compressed spectrum files");
    request.fileTypes.findOrInsert(CString("csv"))->value = CString("CSV spectrum files");
    request.defaultExtension = CString("csf");
    request.eventName = CString("on-spectrum-save");
    request.resultParams = parameters;
    request.folderKey = CString("/defpath-spectrum");
    KEL_TRY_IN(CFileDialog::open(this, request), getFullName());
    return nullptr;
}

CError* CSpectrumStaticEditor::onPerformSpectrumSave(CAttrMap& parameters) {
    const int32_t slot = intParam(parameters, "slot-index");
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    CSpectrum* view = container ? container->getStaticSpectrum(slot) : nullptr;
    if (!view) return nullptr;
    const CString fileName = textParam(parameters, "filename");
    CString file = textParam(parameters, "path");
    file.append(fileName);
    const int32_t dot = fileName.findLast(".");
    // The extension is compared in lower case, so "Mix.CSV" is written as a table. Any other
    // extension, or none, is saved in the compressed form.
    const bool csv = dot >= 0 && CString::initLowerCase(CString::substring(fileName, dot + 1)).equals("csv");
    const CAudioVizDataSpectrum* record = view->getStaticRecord();
    CError* error = nullptr;
    if (!record || record->values.count() == 0) {
        // The button is off for an empty slot, but the event can still come: there is nothing to
        // write, and the user is told rather than given an empty file.
        error = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                           "@kelstr_CSpectrumStaticEditor_onPerformSpectrumSave_NoData No spectrum to save.");
    } else if (csv) {
        error = writeToCSVFile(file, *record, view->channelName());
    } else {
        error = view->writeToCSFFile(file);
    }
    if (error) {
        CError::log(error);
        CError::destroy(error);
        KEL_TRY_IN(runErrorCommand("error-spectrum-save"), getFullName());
        return nullptr;
    }
    // A save renames the slot and nothing else: the step is the save, not a name edit.
    setSlotNameFromFile(slot, fileName);
    m_undoGroup.commitAction(CString("Static spectrum save"));
    return nullptr;
}

// ---- Predefined shapes, clearing, snapshots -------------------------------------------------------

CError* CSpectrumStaticEditor::onPredefSnapshot(CAttrMap& parameters) {
    // This event names the slot "button-index", unlike the other handlers; "index" selects the
    // shape and is -1 when absent.
    const int32_t slot = intParam(parameters, "button-index");
    const int32_t shape = intParam(parameters, "index", -1);
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    if (!container) return nullptr;
    // Data and enable parameters join the group before the container changes the slot, as the name
    // does before its text is set, so all three make one undo step.
    if (CUIParam* data = param(kParamData)) m_undoGroup.addParam(data);
    if (CUIParam* enable = param(kParamEnable)) m_undoGroup.addParam(enable);
    KEL_TRY_IN(container->setPredefinedSpectrum(slot, shape), getFullName());
    if (CUIParam* name = param(kParamName)) {
        m_undoGroup.addParam(name);
        // The slot always takes the shape's label, even over a name the user typed. Without a
        // "text" parameter the name becomes empty.
        name->setValueText(slot, textParam(parameters, "text"));
    }
    m_undoGroup.commit(CString("Static spectrum predef"));
    KEL_TRY_IN(updateSlotInfo(slot), getFullName());
    return nullptr;
}

CError* CSpectrumStaticEditor::onResetSnapshot(CAttrMap& parameters) {
    const int32_t slot = intParam(parameters, "slot-index");
    CUIParam* data = param(kParamData);
    if (!isUIParamActive() || !data) return nullptr;
    data->resetValue(slot, true, false);
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    // The view is told of the change before the row is refreshed, because updateSlotInfo takes its
    // details from the view's record.
    if (CSpectrum* view = container ? container->getStaticSpectrum(slot) : nullptr) view->markCurveChanged();
    KEL_TRY_IN(updateSlotInfo(slot), getFullName());
    return nullptr;
}

CError* CSpectrumStaticEditor::onTakeSnapshot(CAttrMap& parameters) {
    const int32_t slot = intParam(parameters, "slot-index");
    const int32_t which = boolParam(parameters, "is-second") ? 1 : 0;
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    // Leaves before the undo group is touched, so a snapshot without live data creates no step and
    // needs no discard.
    if (!container || !container->hasLiveData(which)) return nullptr;
    if (CUIParam* data = param(kParamData)) m_undoGroup.addParam(data);
    if (CUIParam* enable = param(kParamEnable)) m_undoGroup.addParam(enable);
    KEL_TRY_IN(container->takeSnapshot(slot, which), getFullName());

    CUIParam* name = param(kParamName);
    CUIParam* instanceName = param(kParamInstanceName);
    if (name && instanceName) {
        CString current;
        name->getValueText(slot, current, 0);
        // Only a slot without a name of its own is renamed: an empty name, or one starting with
        // "unnamed" in any case, such as "Unnamed 3". Names the user chose survive a new snapshot.
        if (current.isEmpty() || CString::matchesWildcard(CString::initLowerCase(current), "unnamed*")) {
            CString newName;
            instanceName->getValueText(0, newName, 0);
            // The instance name comes first and the host's track name second. When both are empty
            // the slot keeps its old name.
            if (newName.isEmpty())
                if (CUIParam* track = param(kParamHostTrackName)) track->getValueText(0, newName, 0);
            if (!newName.isEmpty()) {
                // Named after the group the snapshot was taken from: the current one.
                if (CUIParam* groups = param(kParamGroupNames)) {
                    CString group;
                    groups->getValueText(groups->currentGroup(), group, 0);
                    // An instance "Bass" with the current group "Drums" gives "Bass (Drums)"; a
                    // group without a name adds no empty parentheses.
                    if (!group.isEmpty()) {
                        newName.append(" (");
                        newName.append(group);
                        newName.append(")");
                    }
                }
                m_undoGroup.addParam(name);
                name->setValueText(slot, newName);
            }
        }
    }
    // Closes spectrum, enable state and any new name as one step.
    m_undoGroup.commit(CString("Static spectrum take"));
    KEL_TRY_IN(updateSlotInfo(slot), getFullName());
    return nullptr;
}

} // namespace kel
