// The input level of the control surface: mouse, wheel and keys, timers, CSV curves, reset and
// band stepping turn into calls of the model. Until those are built it answers the events the
// model subscribes to ("auto-scroll-timer" on every render tick) without doing anything, loads and
// saves the curve's CSV tables ("perform-csv-load", "perform-csv-save" from the file dialogs), and
// offers the gesture hold a press and a release will use. Main thread only.
#pragma once

#include "UI/ControlSurface/CControlSurfaceVisual.h"

namespace kel {

struct CFileDialogRequest;

class CControlSurfaceEvents : public CControlSurfaceVisual {
public:
    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override = default;

    // The model's handlers, then "auto-scroll-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // A render tick while nothing scrolls: nothing. [main thread]
    virtual CError* onAutoScrollTimer() { return nullptr; }
    // --- EQ curve CSV tables (CControlSurfaceCsv.cpp) ------------------------------------------
    // "perform-csv-load" / "perform-csv-save" with "path" and "filename": loadCSV / saveCSV of
    // "path" followed by "filename". [main thread]
    virtual CError* onPerformCsvLoad(CAttrMap& parameters);
    virtual CError* onPerformCsvSave(CAttrMap& parameters);
    // Loads the table into the current layer in the layout of "csv-table-format" (1 or 2, else
    // nothing) as one undo step "CSV file load". A file that does not read runs "error-csv-load"
    // and changes nothing; rows beyond the layer's maximum are left out and a message says so.
    // Returns only the error of switching off freeform drawing or of the command. [main thread]
    CError* loadCSV(const CString& file);
    // Writes the current layer's points as a table sorted by frequency. The file is replaced only
    // by a complete write: a failure keeps the old file and runs "error-csv-save". Nothing is
    // written for a layer without both ranges. [main thread]
    CError* saveCSV(const CString& file);
    // The request of the "csv-load" (open) or "csv-save" (save) file dialog: CSV files, the
    // answer raised as "on-csv-load" / "on-csv-save" on the surface. [main thread]
    static void makeCsvDialogRequest(CFileDialogRequest& request, bool save);
    // A button went down on the surface: the editable layers hold their notifications.
    // [main thread]
    void beginGestureHold() { deferLayerChanges(); }
    // The gesture ended: the hold is released after "unhold-time", or at once when a release is
    // already waiting. [main thread]
    CError* endGestureHold();
};

} // namespace kel
