// The node of every object tree of the system: the shared tree, one tree per plug-in instance and
// one per open editor. An object has a type (its handler tables), a name within its parent, owned
// ordered children, named attributes with change handlers and links, run-time templates, and a
// place in its tree's event system. About two hundred classes derive from it and override its
// virtual operations; each registers its handlers in registerTypeEvents, base class first.
// Main thread: a tree is built, read and changed by the thread that owns it, without locks.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"

#include <cstdint>
#include <thread>

namespace kel {

class CEventRegistry;
class CObjectEventBridge;
class CObjectNodeReader;
class CObjectTemplateRecord;
class CObjectTextTable;

class CObject : public CCheckedObject {
public:
    // A detached object with CObject's own handler tables, init state 0 and no registry.
    // [main thread]
    CObject();
    // Frees the object's own storage; children are destroyed only by destroy. [main thread]
    ~CObject() override;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // --- Virtual operations, in the order every class relies on ---------------------------
    // Overrides of init, createChilds and initChilds call the base first and return its error
    // (with a location line of their own); overrides of release do their own work first and end
    // with the base.

    // Applies the source template's attributes, then the creation attribute list; state 1.
    // [main thread]
    virtual CError* init();
    // Runs the deferred change handlers; state 2; builds the source template's children.
    // [main thread]
    virtual CError* createChilds();
    // Becomes read-only when no shared tree exists; state 3. [main thread]
    virtual CError* initChilds();
    // Called after a child was attached; an error fails the addChild. [main thread]
    virtual CError* onChildAdded(CObject* child);
    // Unlinks a child from the children, the names and the templates. [main thread]
    virtual void removeChild(CObject* child);
    // First step of destruction: stops listenings and dissolves attribute links. Derived classes
    // stop their own activity here. [main thread]
    virtual CError* release();
    // Asks the parent to unlink this object; nothing without a parent. [main thread]
    virtual void detachFromParent();
    // A linked attribute of source changed: stores it under the own name, running the handler
    // at once. [main thread]
    virtual CError* onLinkedAttrChange(CObject* source, const CString& name, const CAttrValue& value);
    // Destroys the descendant named by the parameter "sender". [main thread]
    virtual CError* onReleaseChildBridged(CAttrMap& parameters);

    // --- Type registry ------------------------------------------------------------------------

    // CObject's handlers: the event "release-child-bridged". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);
    // See CObjectTypeRegistry::registerCreator. [main thread]
    static CError* registerCreator(const CString& typeName, CObjectCreateFn create,
                                   CObjectTypeRecord* record);

    // --- Tree ---------------------------------------------------------------------------------

    // Makes an object for tag (a run-time template first when searchTemplates) and attaches it
    // as the last child under name; see the naming rules in CObjectTree.cpp. [main thread]
    CError* addChild(CObject*& out, const CString& tag, const CString& name, bool searchTemplates);
    // Destroys this object and its subtree, later children first. Not virtual. [main thread]
    void destroy();
    // Asks the parent to destroy this object later, on the parent's event-bridge thread.
    // [main thread]
    void releaseBridged();
    // The child of a short name ("knob", "knob#2", "knob#" for the last), or null. [main thread]
    CObject* findChild(const CString& name) const;
    // Full-name tests, no tree walk. [main thread]
    bool isDescendantOf(const CString& fullName) const;
    bool isSelfOrDescendantOf(const CString& fullName) const;
    // Makes a freshly constructed object a tree root with the given registry (may be null),
    // which the root then owns. [main thread]
    void initAsRoot(CEventRegistry* registry);
    // Sets the registry and takes a listener id from it. [main thread]
    void setEventRegistry(CEventRegistry* registry);
    // The id of the object's registry; the object must have one. [main thread]
    int32_t getEventRegistryId() const;

    // The root of the shared tree, or null; set by the application start. [main thread]
    static CObject* sharedRoot() { return s_sharedRoot; }
    static void setSharedRoot(CObject* root) { s_sharedRoot = root; }

    CObject* parent() const { return m_parent; }                    // [main thread]
    CObject* root() const { return m_root; }                        // [main thread]
    const CArray<CObject*>& children() const { return m_children; } // [main thread]
    const CString& tag() const { return m_tag; }                    // [main thread]
    int32_t initState() const { return m_initState; }               // [main thread]
    bool isReadOnly() const { return m_readOnly; }                  // [main thread]
    int32_t listenerId() const { return m_listenerId; }             // [main thread]
    CEventRegistry* eventRegistry() const { return m_eventRegistry; } // [main thread]
    CObject* sourceTemplate() const { return m_sourceTemplate; }      // [main thread]
    // The definition loader marks an object built completely (state 4). [main thread]
    void markFullyInitialized() { m_initState = 4; }

    // The handler tables of the object's type. [main thread]
    const CObjectTypeRecord::CAttrHandlerMap& attrHandlers() const { return *m_attrHandlers; }
    const CObjectTypeRecord::CEventHandlerMap& eventHandlers() const { return *m_eventHandlers; }

    // --- Attributes -----------------------------------------------------------------------

    // Expands the references in text and stores the result with type inference, then runs the
    // change handler (now or queued) and the links. Ignored on a read-only object or with an
    // empty name. [main thread]
    CError* setAttr(const CString& name, const CString& text, bool runNow);
    // Stores a copy of a value (a text with references is expanded first). [main thread]
    CError* storeAttrValue(const CString& name, const CAttrValue& value, bool runNow);
    // Stores every entry in name order with handlers queued; runs the queue when runHandlers.
    // [main thread]
    CError* setAttrs(const CAttrMap& list, bool runHandlers);
    // Runs the attribute's change handler now, or queues it once. [main thread]
    CError* runAttrHandler(const CString& name, CAttrValue& value, bool runNow);
    // Runs the queued handlers, most recently queued first. [main thread]
    CError* runDeferredAttrHandlers();
    // Passes a change on to the objects linked to this attribute. [main thread]
    CError* propagateLinkedAttr(const CString& name, CAttrValue& value);

    // The text with its references in braces replaced, innermost first, with this object as
    // context and name as the attribute being set. *replaced (may be null) tells whether any
    // reference was replaced. [main thread]
    CString expandAttrText(const CString& text, const CString& name, bool* replaced = nullptr);
    // An attribute reference: key is an attribute name or "/path [attribute]". own looks only at
    // the target, otherwise up the ancestors. [main thread]
    CString resolveAttrRef(const CString& key, const CString& name, const CString& defaultText, bool own);
    // A link reference "scheme attribute": reads the scheme's attribute and links name to it.
    // [main thread]
    CString resolveLinkRef(const CString& key, const CString& name);

    // The attribute map; writing records directly runs no handler. [main thread]
    CAttrMap& attributes() { return m_attrs; }
    const CAttrMap& attributes() const { return m_attrs; }

    // --- Typed access (never fail: false, 0, 0.0 or the empty text) ------------------------
    // The name is compared as a plain text: no key is built and nothing is allocated.

    bool getAttrBool(const char* name) { // [main thread]
        bool out = false;
        CAttrMap::CNode* node = m_attrs.find(name);
        return node && node->value.readBool(out) ? out : false;
    }
    int32_t getAttrInt(const char* name) { // [main thread]
        int32_t out = 0;
        CAttrMap::CNode* node = m_attrs.find(name);
        return node && node->value.readInt(out) ? out : 0;
    }
    double getAttrDouble(const char* name) { // [main thread]
        double out = 0.0;
        CAttrMap::CNode* node = m_attrs.find(name);
        return node && node->value.readDouble(out) ? out : 0.0;
    }
    // The record's text form (valid until the attribute is set again) or the empty text.
    // [main thread]
    const CString& getAttrString(const char* name) {
        CAttrMap::CNode* node = m_attrs.find(name);
        const CString* text = node ? node->value.readText() : nullptr;
        return text ? *text : CString::emptyString;
    }
    const CString& getAttrString(const CString& name) {
        CAttrMap::CNode* node = m_attrs.find(name);
        const CString* text = node ? node->value.readText() : nullptr;
        return text ? *text : CString::emptyString;
    }
    // The absolute path of the object from its root; empty for a root. [main thread]
    const CString& getFullName() const { return const_cast<CObject*>(this)->getAttrString("full-name"); }
    // The last dot-separated part of the full name. [main thread]
    CString getShortName() const;

    // Typed stores: run the change handler (now or queued) and the links. Ignored on a
    // read-only object or with an empty name. [main thread]
    CError* setAttrInt(const CString& name, int32_t value, bool runNow);
    CError* setAttrDouble(const CString& name, double value, bool runNow);
    CError* setAttrPointer(const CString& name, void* value, bool runNow);

    // --- Templates, schemes and paths ------------------------------------------------------

    // Whether a run-time template of that name is visible from here. [main thread]
    bool hasTemplate(const CString& name) const { return findTemplate(name) != nullptr; }
    // The holder of the nearest template of that name (own, ancestors', then the shared root's).
    // [main thread]
    CObject* findTemplate(const CString& name) const;
    // Attaches this object to a scheme: "scheme" follows every attribute, "scheme a b=c" only
    // those listed. [main thread]
    CError* processSchemeAttribute(const CString& text, bool runNow);
    // The object a path designates, or null. [main thread]
    CObject* findObject(const CString& path) const;
    // The full name the object designated by a path has or would have. [main thread]
    CString resolveFullName(const CString& path) const;
    // The full name of findObject (path), or the empty text. [main thread]
    CString findObjectFullName(const CString& path) const;

    // The template record this object holds as a template holder, or null. [main thread]
    CObjectTemplateRecord* templateRecord() const { return m_templateRecord; }
    // Takes ownership of a record, replacing an earlier one. [main thread]
    void setTemplateRecord(CObjectTemplateRecord* record);
    // Lists a child that holds a template in this object's template map under its short name.
    // [main thread]
    void registerTemplate(CObject* holder);
    // Applies a definition node body to this object (the walk shared with the definition
    // loader): its attributes, its initialisation steps when runInit, and its children, each
    // built completely. attributesOnly and childrenOnly select the parts a template applies.
    // [main thread]
    CError* applyNodeBody(CObjectNodeReader& reader, CObjectTextTable& texts, bool borrowed, bool runInit,
                          bool attributesOnly, bool childrenOnly);

    // --- Checked lookup and typed creation -----------------------------------------------

    // The object of a path, checked to be a T. FindError leaves out as it was; CastError sets it
    // to null. [main thread]
    template <class T>
    CError* findObjectChecked(T*& out, const CString& path) {
        CObject* found = findObject(path);
        if (!found) return findCheckedError(kFindError, path);
        out = dynamic_cast<T*>(found);
        if (!out) return findCheckedError(kCastError, path);
        return nullptr;
    }
    CError* findObjectChecked(CObject*& out, const CString& path) {
        CObject* found = findObject(path);
        if (!found) return findCheckedError(kFindError, path);
        out = found;
        return nullptr;
    }

    // Instantiates the run-time template tag as a child named name, checked to be a T, and runs
    // its three initialisation steps. creationAttributes (borrowed for the call) are applied by
    // the child's init after the template's. On an init error out points to the attached child.
    // [main thread]
    template <class T>
    CError* createChild(T*& out, const CString& tag, const CString& name, bool checkTemplate,
                        const CAttrMap* creationAttributes) {
        out = nullptr;
        CObject* child = nullptr;
        if (CError* error = addTemplateChild(child, tag, name, checkTemplate)) return error;
        out = dynamic_cast<T*>(child);
        if (!out) return invalidChildClass(child, tag, name);
        return initCreatedChild(child, creationAttributes);
    }

    // The object whose path is the text of one of this object's attributes, checked to be a T.
    // An empty attribute gives null, or AttrEmpty when required. [main thread]
    template <class T>
    CError* findObjectByAttr(T*& out, const CString& attrName, bool required) {
        CObject* found = nullptr;
        bool missing = false;
        CError* error = findObjectByAttrUntyped(found, attrName, required, missing);
        if (missing) return error; // FindError: out stays as it was
        if (!found) {
            out = nullptr; // empty attribute: no object, AttrEmpty when required
            return error;
        }
        out = dynamic_cast<T*>(found);
        return out ? nullptr : findByAttrCastError(attrName);
    }

    // --- Definitions ----------------------------------------------------------------------------

    // Builds this object from a definition resource (an embedded resource or a file, see
    // CResourceReader): its attributes, then, with runInit, its own init and createChilds, its
    // children (always built completely), and with runInit its initChilds. The whole resource is
    // checked before anything is built; a damaged one gives an error naming the byte offset.
    // [main thread]
    CError* loadXMLData(const CString& resourceName, bool runInit);

    // --- Events -----------------------------------------------------------------------------

    // Runs the handler of an event of this object's type with the argument map. [main thread]
    CError* runEvent(const CString& eventName, CAttrMap& arguments);
    // The same without arguments: a parameter handler receives a new empty map. [main thread]
    CError* runEventNoArgs(const CString& eventName);
    // Delivers an event of this object to its listeners (nothing without an event registry).
    // With postAlways every listener is reached through its bridge, after this returns.
    // [any thread, not audio]
    CError* sendEvent(const CString& eventName, CAttrMap& arguments, bool postAlways);
    CError* sendEventNoArgs(const CString& eventName, bool postAlways);
    // Listens to event of the object named target (which need not exist yet) with the handler
    // event handlerName of this object's type. The first registration for a target and event
    // stays; an unknown handler is logged and nothing is registered. [main thread]
    void listenObject(const CString& target, const CString& eventName, const CString& handlerName);
    // Ends one listening and cancels its waiting calls. [main thread]
    void unlistenObject(const CString& target, const CString& eventName);

    // The nearest object, this one or an ancestor, that owns an event bridge; fills the bridge
    // and its thread. Null when there is none. [main thread]
    const CObject* findEventBridge(std::thread::id* thread, CObjectEventBridge** bridge) const;
    // Asks the nearest event bridge to run the procedure (an event of this object's type) on
    // this object later, on the bridge's thread. Nothing happens without a bridge; a posting
    // error is logged. [main thread]
    void postBridgedEvent(const CString& sender, const CString& procedure, CAttrMap& arguments);

protected:
    // For the constructor of a class that owns an event bridge: the bridge delivers on the
    // constructing thread. [main thread]
    void setOwnedEventBridge(CObjectEventBridge* bridge) {
        m_eventBridge = bridge;
        m_eventBridgeThread = std::this_thread::get_id();
        m_ownsEventBridge = bridge != nullptr;
    }

    CMap<CString, CMap<CString, CEventHandlerEntry>>& listenMap() { return m_listenMap; }
    // The creation attribute list while createChild runs this object's init; null otherwise.
    const CAttrMap* creationAttributes() const { return m_creationAttrs; }

private:
    enum CheckedError { kFindError, kCastError };

    CError* findCheckedError(CheckedError kind, const CString& path);
    CError* addTemplateChild(CObject*& child, const CString& tag, const CString& name, bool checkTemplate);
    CError* invalidChildClass(CObject* child, const CString& tag, const CString& name);
    CError* initCreatedChild(CObject* child, const CAttrMap* creationAttributes);
    CError* findObjectByAttrUntyped(CObject*& found, const CString& attrName, bool required, bool& missing);
    CError* findByAttrCastError(const CString& attrName);

    // Makes the object for a tag: from a template when asked and found, else by type name.
    CObject* makeObject(const CString& tag, const CString& name, bool searchTemplates,
                        CObject*& sourceTemplate, CString& madeTag);
    // The child of a base name with the smallest index, here or at the nearest ancestor.
    CObject* findNearestChild(const CString& baseName) const;
    // Builds the attributes or the children of the source template on this object.
    CError* applySourceTemplate(bool attributesOnly);
    // The store step shared by the typed setters: handler, then links.
    CError* afterTypedStore(const CString& name, CAttrValue& value, bool runNow);

    static CObject* s_sharedRoot;

    const CObjectTypeRecord::CAttrHandlerMap* m_attrHandlers;
    CAttrMap m_attrs;
    CAttrValue* m_deferredHead = nullptr;
    CArray<CObject*> m_children;
    std::thread::id m_eventBridgeThread;
    const CObjectTypeRecord::CEventHandlerMap* m_eventHandlers;
    int32_t m_initState = 0;
    bool m_readOnly = false;
    bool m_ownsEventBridge = false;
    CObjectTemplateRecord* m_templateRecord = nullptr;
    const CAttrMap* m_creationAttrs = nullptr; // borrowed, only during createChild
    CObject* m_sourceTemplate = nullptr;
    CMap<CString, CMap<int32_t, CObject*>> m_childrenByName;
    CMap<CString, CMap<CString, CEventHandlerEntry>> m_listenMap;
    CEventRegistry* m_eventRegistry = nullptr; // owned by the root
    CObject* m_parent = nullptr;
    CObject* m_root;
    int32_t m_listenerId = -1;
    CString m_tag;
    CMap<CString, CObject*> m_templates;
    CObjectEventBridge* m_eventBridge = nullptr;
    CMap<CObject*, CMap<CString, CString>> m_linksIn; // linked object -> (own name -> its name)
    CMap<CObject*, int32_t> m_linksOut;               // schemes this object follows
    // Its place among the parent's children by name, kept with the child so that unlinking
    // does not depend on the "full-name" attribute staying as it was.
    CString m_baseName;
    int32_t m_nameIndex = 0;
};

} // namespace kel
