// The editor's object tree built from a definition file without a plug-in window, as the tool's
// "ui" commands need it (layout, lint, palette data, colour schemes).
#pragma once

#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <vector>

namespace kel::tool {

// The built editor: a tree root with its own event registry, destroyed with the object.
//
// The editor's objects reach their instance through the client connector, which looks for the
// instance's base connector ("plugin.interface-base-connector"). A caller that runs an audio side
// hands its instance root to build; otherwise the editor gets a stand-in instance that holds only
// a base connector with nothing behind it: the interface client then exists and keeps its
// defaults (its requests fail and are dropped, as they are for an instance that is gone), so the
// views and value lists that need a client build as they do in the plug-in, showing no instance
// data. A definition without an interface client of its own still fails where the editor does.
class CToolEditor {
public:
    // Nothing built. [main thread]
    CToolEditor() = default;
    // Destroys the tree, then the stand-in instance. [main thread]
    ~CToolEditor();
    CToolEditor(const CToolEditor&) = delete;
    CToolEditor& operator=(const CToolEditor&) = delete;

    // Registers the editor's and the audio side's object types (once per process), gives the
    // editor an empty shared tree when none exists, stand-ins for the shared image sets and fonts
    // the file names, and builds the file. instanceRoot (may be null): the pointer to the root of
    // the instance tree the editor reaches, as the host binding hands it; it must outlive this
    // object. Errors: compiling or building the definition. [main thread]
    CError* build(const char* file, CObject** instanceRoot = nullptr);

    CObject* root = nullptr;

private:
    // The stand-in instance of build: "plugin.interface-base-connector". [main thread]
    CError* makeStandInInstance();

    std::vector<uint8_t> m_bytes;
    CObject* m_standIn = nullptr;
    bool m_registered = false;
};

} // namespace kel::tool
