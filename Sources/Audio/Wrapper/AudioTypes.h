// The object types of the audio library that definitions create by name: the value converters
// ("audio:cvt-..."), the parameter definitions ("audio:param"), the audio environment, the
// parameter collector, parameter slots, remappings, shared storages and the parameter filters
// ("audio:param-filter-...") and the same-process connectors of the parameter channel
// ("other:param-interface-...-connector-uni"). The core's start-up cannot name them (the audio library sits
// above it), so whoever links the audio library registers them once before the shared definitions are loaded:
// the plug-in library just before its start, tests before they build a tree. Registration after the
// application's finish (which drops every type) is needed again for a new start.
#pragma once

#include "Core/Objects/CObjectTypeRecord.h"

namespace kel {

class CError;

// The creator table of the audio library's types, in ascending order of type name, ended by a
// row without a create function. [any thread]
const CObjectCreatorEntry* audioCreatorTable();

// Registers audioCreatorTable with the type registry; a type already registered keeps its first
// creator and gives an error (the other rows before it stay registered). [main thread]
CError* registerAudioTypes();

} // namespace kel
