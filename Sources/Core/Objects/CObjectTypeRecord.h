// What the type registry keeps per object type: the attribute-handler and event-handler tables
// that every object of the type refers to, and the creator-table row that registers a type.
// A class adds its handlers in its registerTypeEvents, base class first, each handler a small
// captureless function that calls exactly one virtual operation of the class:
//
//   void CKnob::registerTypeEvents(CObjectTypeRecord& record) {
//       CView::registerTypeEvents(record);
//       record.setAttrHandler("color", [](CObject* o, CAttrValue& v) {
//           return handlerResult(static_cast<CKnob*>(o)->attrColor(v), KEL_LOC("UI/Controls/CKnob", 120));
//       });
//   }
//
// Filled once while the library loads, then only read, from any thread, without locks.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrValue.h"

#include <cstdint>
#include <new>

namespace kel {

class CObject;
class CObjectTypeRecord;

using CEventHandlerFn = CError* (*)(CObject* object);
using CEventParamHandlerFn = CError* (*)(CObject* object, CAttrMap& parameters);
using CObjectCreateFn = CObject* (*)();
using CRegisterTypeEventsFn = void (*)(CObjectTypeRecord& record);

// The handler of one attribute name.
struct CAttrHandlerEntry {
    CAttrHandlerFn handler = nullptr;
};

// The handler of one event name: the plain one or the one that receives the event's parameters.
struct CEventHandlerEntry {
    CEventHandlerFn handler = nullptr;
    CEventParamHandlerFn paramHandler = nullptr;
    uint8_t takesParameters = 0; // 1: the parameter handler is the one to call
};

// What every handler returns: the operation's result, with the handler's own location added to
// an error. [main thread]
inline CError* handlerResult(CError* error, CErrorLoc location) {
    return error ? chainError(error, location) : nullptr;
}

class CObjectTypeRecord {
public:
    using CAttrHandlerMap = CMap<CString, CAttrHandlerEntry>;
    using CEventHandlerMap = CMap<CString, CEventHandlerEntry>;

    // Inserts or overwrites; a derived class overriding a base's name replaces the entry in its
    // own record only. [main thread]
    void setAttrHandler(const char* name, CAttrHandlerFn handler) {
        attrHandlers.findOrInsertCStr(name)->value.handler = handler;
    }
    void setEventHandler(const char* name, CEventHandlerFn handler) {
        CEventHandlerEntry& entry = eventHandlers.findOrInsertCStr(name)->value;
        entry.handler = handler;
        entry.paramHandler = nullptr;
        entry.takesParameters = 0;
    }
    void setEventParamHandler(const char* name, CEventParamHandlerFn handler) {
        CEventHandlerEntry& entry = eventHandlers.findOrInsertCStr(name)->value;
        entry.handler = nullptr;
        entry.paramHandler = handler;
        entry.takesParameters = 1;
    }

    CAttrHandlerMap attrHandlers;
    CEventHandlerMap eventHandlers;
};

// One row of a creator table. A table ends with a row whose create function is null.
struct CObjectCreatorEntry {
    const char* typeName;
    CObjectCreateFn create;
    CRegisterTypeEventsFn registerTypeEvents;
};

// The create function of a row: a new object of class T from the pool, attached nowhere,
// initialised not at all; null only when memory ran out. [main thread]
template <class T>
CObject* createObjectOf() {
    return new (std::nothrow) T();
}

} // namespace kel
