// The object types of the editor that definitions create by name: views ("ui:view"), colour
// slots, the window shared data, the palette and the window renderer. The core's start-up cannot
// name them (the editor library sits above it), so whoever links the editor library registers
// them once before it builds an editor: the plug-in library before its start, the tool and the
// tests before they build a tree.
#pragma once

#include "Core/Objects/CObjectTypeRecord.h"

namespace kel {

class CError;

// The creator table of the editor's types, in ascending order of type name, ended by a row
// without a create function. [any thread]
const CObjectCreatorEntry* uiCreatorTable();

// Registers uiCreatorTable with the type registry; a type already registered keeps its first
// creator and gives an error. [main thread]
CError* registerUITypes();

} // namespace kel
