// EQ curves as CSV tables: the current layer's points written as one row each, and a table read
// back into the layer's UI parameters as one undo step. Everything a table holds comes from
// outside, so the rows are read by CEqCurveTable (which refuses what the layer cannot hold) before
// anything is written, and a save replaces the file only when the whole table was written.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/ControlSurface/CEqCurveTable.h"
#include "UI/Dialogs/CFileDialog.h"

#include <vector>

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

namespace {

using S = CControlSurfaceLayerSlot;

CString textArgument(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}

CString fileOf(CAttrMap& parameters) {
    CString file = textArgument(parameters, "path");
    file.append(textArgument(parameters, "filename"));
    return file;
}

// Writes the table into the file through the writer's rewrite mode: the old file is replaced only
// at a close after every write succeeded.
CError* writeTable(const CCSVTable& table, const CString& file) {
    CWriteSeqBuffer buffer;
    KEL_TRY(table.save(buffer));
    CFileWriter writer;
    KEL_TRY(writer.open(file, false));
    if (CError* error = buffer.writeTo(&writer)) {
        if (CError* ignored = writer.discard()) CError::destroy(ignored);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), CString());
    }
    KEL_TRY(writer.close());
    return nullptr;
}

} // namespace

void CControlSurfaceEvents::makeCsvDialogRequest(CFileDialogRequest& request, bool save) {
    request.mode = save ? CFileDialogRequest::kModeSave : CFileDialogRequest::kModeOpen;
    request.folder = CString(".");
    request.fileTypes.findOrInsert(CString("csv"))->value = CString("Comma-separated values file");
    request.defaultExtension = CString("csv");
    request.eventName = CString(save ? "on-csv-save" : "on-csv-load");
}

CError* CControlSurfaceEvents::onPerformCsvLoad(CAttrMap& parameters) {
    KEL_TRY_IN(loadCSV(fileOf(parameters)), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onPerformCsvSave(CAttrMap& parameters) {
    KEL_TRY_IN(saveCSV(fileOf(parameters)), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::saveCSV(const CString& file) {
    const int32_t format = getAttrInt("csv-table-format");
    if (format != CEqCurveTable::kFormatPoints && format != CEqCurveTable::kFormatBands) return nullptr;
    CControlSurfaceLayerSlot* slot = layer(modelState().currentLayer);
    if (!slot || !slot->minMaxX.resolve() || !slot->minMaxY.resolve()) return nullptr;

    CCSVTable table;
    CString text;
    for (int32_t point = 0; point < slot->pointCount; ++point) {
        CStringArray& row = table.addRow();
        if (format == CEqCurveTable::kFormatPoints) {
            CUIParam* xy = slot->params[S::kXY];
            if (!xy) continue;
            for (int32_t component = 0; component < 2; ++component) {
                xy->getValueText(point, text, 3, -1, component);
                row.add(text);
            }
            continue;
        }
        const int32_t roles[] = {S::kX, S::kY, S::kBw, S::kDyn, S::kFilterMode};
        for (int32_t cell = 0; cell < 5; ++cell) {
            CUIParam* p = slot->params[roles[cell]];
            if (!p) continue;
            while (row.count() < cell) row.addNew();
            p->getValueText(point, text, 3);
            row.add(text);
        }
    }
    table.sortByColumn(0, true);
    if (CError* error = writeTable(table, file)) {
        logAndDrop(error);
        KEL_TRY_IN(runCommand(CString("error-csv-save"), nullptr), getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceEvents::loadCSV(const CString& file) {
    const int32_t format = getAttrInt("csv-table-format");
    if (format != CEqCurveTable::kFormatPoints && format != CEqCurveTable::kFormatBands) return nullptr;
    const int32_t index = modelState().currentLayer;
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return nullptr;

    // A pipe, a device or a file far larger than any table is refused before anything opens it,
    // and the message says why.
    const CString refused = CFileReader::refusal(file, CCSVTable::kMaxFileBytes);
    if (!refused.isEmpty()) {
        logAndDrop(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), file, refused));
        CAttrMap message;
        message.findOrInsertCStr("title-message")->value.setText(refused);
        KEL_TRY_IN(runCommand(CString("error-csv-load"), &message), getFullName());
        return nullptr;
    }
    CCSVTable table;
    if (CError* error = table.load(file)) {
        logAndDrop(error);
        KEL_TRY_IN(runCommand(CString("error-csv-load"), nullptr), getFullName());
        return nullptr;
    }
    // The layer holds at most its count parameter's maximum of points; a longer table would make
    // more band elements than the band parameters have.
    int32_t count = 0, maximum = 0;
    KEL_TRY_IN(getPointCount(index, count, maximum, -1), getFullName());
    CEqCurveTable::COptions options;
    options.maxRows = maximum;
    if (CUIParam* dyn = slot->params[S::kDyn])
        options.defaultDynamics = dyn->normToDisplay(0, dyn->getDefaultNormValue(0, 0));
    CEqCurveTable::CResult result;
    CEqCurveTable::read(table, format, options, result);

    // A freehand curve is turned back into points before the table replaces them.
    if (slot->freeformActive) KEL_TRY_IN(runEventNoArgs(CString("disable-freeform-drawing")), getFullName());

    std::vector<CUIParam*> targets;
    if (format == CEqCurveTable::kFormatPoints) {
        targets = {slot->params[S::kXY]};
    } else {
        targets = {slot->params[S::kX], slot->params[S::kY], slot->params[S::kBw], slot->params[S::kDyn],
                   slot->params[S::kFilterMode]};
    }
    for (CUIParam* p : targets)
        if (p) m_undoGroup.addParam(p);
    const int32_t n = int32_t(result.rows.size());
    if (CUIParam* countParam = slot->params[S::kCount]) {
        CUIValue value;
        value.v[0] = n;
        countParam->setValue(0, -1, value);
    }
    std::vector<CUIValue> records(static_cast<size_t>(n));
    for (size_t t = 0; t < targets.size(); ++t) {
        CUIParam* p = targets[t];
        if (!p) continue;
        CParamBridge* bridge = p->bridge();
        for (int32_t i = 0; i < n; ++i) {
            const CSVCurveRow& row = result.rows[size_t(i)];
            CUIValue& v = records[size_t(i)];
            v = CUIValue();
            if (format == CEqCurveTable::kFormatPoints) {
                v.v[0] = p->displayToNorm(0, row.frequency);
                v.v[1] = bridge ? bridge->valueToNorm(1, bridge->textToValue(row.gainText, 1)) : 0.0;
                continue;
            }
            switch (t) {
            case 0:
                v.v[0] = p->displayToNorm(0, row.frequency);
                break;
            case 1:
                v.v[0] = p->displayToNorm(0, row.gain);
                break;
            case 2:
                v.v[0] = p->displayToNorm(0, row.bandwidth);
                break;
            case 3:
                v.v[0] = p->displayToNorm(0, row.dynamics);
                break;
            default:
                v.v[0] = bridge ? bridge->valueToNorm(0, bridge->textToValue(row.filterType, 0)) : 0.0;
                break;
            }
        }
        p->setNormValues(0, n, records.data(), true, -1);
    }
    m_undoGroup.commit(CString("CSV file load"));

    if (result.droppedBeyondMaximum > 0) {
        CString message = CString::fromInt(result.droppedBeyondMaximum);
        message.append(" rows beyond the ");
        message.append(CString::fromInt(maximum));
        message.append(" bands were ignored.");
        showErrorMessage(message, CString("Loading CSV file"), false);
    }
    return nullptr;
}

} // namespace kel
