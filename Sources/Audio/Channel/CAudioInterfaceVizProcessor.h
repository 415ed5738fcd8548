// The receiver of an editor's visual-data traffic: the editor-side endpoint (CAudioInterfaceClient)
// hands "start-viz", "stop-viz", "clear-client", "viz-data" and "export-slot-names" to the one
// processor installed on it (the editor's visual-data exchange). The endpoint does not own it; the
// processor installs and withdraws itself.
// Main thread: called from the endpoint's reply dispatch.
#pragma once

#include "Core/Base/CCheckedObject.h"

namespace kel {

class CError;
class CInputStream;

class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    ~CAudioInterfaceVizProcessor() override = default;
    // Processing started / stopped on the audio side. [main thread]
    virtual void onStartViz() = 0;
    virtual void onStopViz() = 0;
    // The audio side dropped its queued data: whatever was accumulated is stale. [main thread]
    virtual void onClearClient() = 0;
    // Reads the "viz-data" payload from stream (positioned after the name); a read error is
    // returned. [main thread]
    virtual CError* onVizData(CInputStream& stream) = 0;
    // Reads the "export-slot-names" payload; a read error is returned. [main thread]
    virtual CError* onExportSlotNames(CInputStream& stream) = 0;
};

} // namespace kel
