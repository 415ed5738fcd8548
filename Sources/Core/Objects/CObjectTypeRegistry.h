// The registry of object types: type name to create function and type record, filled from the
// creator tables while the library loads and only read afterwards. It also holds the record of
// CObject itself, which serves tree roots and objects whose tag names no registered type.
// Registration runs on the loading thread before any other thread uses the framework; lookups
// are lock-free reads from then on.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObjectTypeRecord.h"

namespace kel {

class CObjectTypeRegistry {
public:
    struct CCreator {
        CObjectCreateFn create = nullptr;
        CObjectTypeRecord* record = nullptr;
    };

    // Registers one creator table row by row; the first failure ends the table and is returned
    // with the application's location line. [main thread]
    static CError* registerCreatorTable(const CObjectCreatorEntry* table);
    // Inserts name -> {create, record}; a name already registered keeps its first creator and
    // gives an error. [main thread]
    static CError* registerCreator(const CString& typeName, CObjectCreateFn create,
                                   CObjectTypeRecord* record);
    // The creator of a type name, or null. [main thread]
    static const CCreator* findCreator(const CString& typeName);

    // The record of CObject itself, holding CObject's handlers. [main thread]
    static CObjectTypeRecord& objectRecord();

    // Frees the creator map and every record made by table registration. Only at unload, after
    // the last object made from a registered type is gone. [main thread]
    static void releaseAll();

private:
    struct CState {
        CMap<CString, CCreator> creators;
        CPtrArray<CObjectTypeRecord> records; // in order of registration; owned
    };
    static CState& state();
};

} // namespace kel
