#pragma once
// CObject: the base of every object the framework creates by tag.
//
// An object lives in a tree: one parent (none for a root), its children in
// attachment order, a local name unique among its siblings, a full name (the
// dot path of local names from the root, empty for the root), its typed
// attributes, the class record of its tag, the run-time templates declared
// under it, and its links into the event machinery (the notify server of its
// tree, the events it listens to, the event bridge that serves its thread)
// and into attribute bindings.
//
// Life cycle (the document reader and CObject::createChild drive it):
//   1. a creator makes the object (fresh state, class record set);
//   2. addChild attaches it: parent, notify server and listener id, root,
//      tag, local and full name ("name" and "full-name" attributes); the
//      parent's onChildAdded runs;
//   3. attributes are stored with their class handlers queued;
//   4. init (stage 1): template attributes, then pending attributes;
//   5. createChildren (stage 2): queued handlers run, the last queued first;
//      template children are built;
//   6. the object's own children are built, each through this sequence;
//   7. initChilds (stage 3): subclasses resolve links by name; the object
//      becomes read-only when no shared root is installed;
//   8. stage 4 (objects read from a document).
// End of life: releaseTree runs release top-down (an object before its
// children), then detaches and deletes bottom-up (children last to first,
// then the object). requestRelease asks the parent, through the event bridge
// that serves it, to do that later on the bridge's thread.
//
// Read-only objects refuse children, store no attributes (successfully) and
// skip pending attributes and deferred handlers.
//
// Threads: a tree is built, changed and released by one thread at a time;
// nothing here locks except the notify server's serial lock while an object
// takes its listener id. requestRelease may be called from any thread that
// may read the object's parent chain.
//
// Errors are CErrorList values: each failing step adds a position line of
// "Sources/Core/CObject" with the object's full name as context.
#include "Core/Base/CArray.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CDocumentStringTable;
class CNotifyServer;
struct CNotifyHint;
class CObjectEventBridge;
class CTemplateBody;

/// A read position in a compiled object document: the next byte to read and
/// the end of the bytes it may read (the document's end, or a template
/// body's end).
struct CDocumentCursor {
    const uint8_t* position = nullptr;
    const uint8_t* end = nullptr;
    /// Nesting of the element being read below the element the read
    /// started at (0 there).
    int32_t depth = 0;
};

/// Deepest nesting of elements a document may have below the element its
/// read starts at; deeper documents are refused as malformed, so neither the
/// reader's recursion nor the full names it builds grow without bound.
inline constexpr int32_t kMaxDocumentDepth = 256;

/// Releases a template body; given together with the body.
using CTemplateBodyDeleter = void (*)(CTemplateBody* body);

class CObject : public CCheckedObject {
public:
    /// Life-cycle stages.
    enum Stage : uint32_t {
        kStageMade = 0,
        kStageInitDone = 1,
        kStageChildrenDone = 2,
        kStageInitChildsDone = 3,
        kStageBuilt = 4,
    };

    using ChildList = CArray<CObject*, 4>;
    using IndexMap = COrderedMap<int32_t, CObject*>;
    using ChildrenByName = COrderedMap<CString, IndexMap>;
    using NameCounters = COrderedMap<CString, int32_t>;
    using TemplateMap = COrderedMap<CString, CObject*>;
    using EventsOfSender = COrderedMap<CString, CEventHandlerEntry>;
    using ListenedObjects = COrderedMap<CString, EventsOfSender>;
    using AttrNameMap = COrderedMap<CString, CString>;
    using ListenerMap = COrderedMap<CObject*, AttrNameMap>;
    using BoundSources = COrderedMap<CObject*, int32_t>;

    /// The fresh state: everything empty or null, stage 0, not read-only, not
    /// an event bridge. A creator sets the class record afterwards.
    CObject();
    /// A root that has a notify server deletes it; the children are
    /// not deleted (see releaseTree).
    virtual ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    /// Objects come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    // --- Virtual operations (slots 1 to 10) --------------------------------

    /// Stage 1 of the set-up: applies the template body's attributes and the
    /// pending attributes (handlers deferred).
    virtual CError init();
    /// Stage 2: runs the deferred attribute handlers (last queued first),
    /// then builds the template body's children.
    virtual CError createChildren();
    /// Stage 3, with the children built: the object becomes read-only when
    /// no shared root is installed. Subclasses finish their set-up here.
    virtual CError initChilds();
    /// Called on the parent after a child was attached. Default:
    /// nothing.
    virtual CError onChildAdded(CObject* child);
    /// Calls beforeRemoveChild, then unlinks the child from the children,
    /// the child-name index and (for a template object) the templates.
    virtual void removeChild(CObject* child);
    /// Hook before a child is removed. Default: nothing.
    virtual void beforeRemoveChild(CObject* child);
    /// Drops event listening and attribute bindings.
    virtual void release();
    /// Asks the parent to remove this object.
    virtual void detach();
    /// Stores a (forwarded) value with its handler run at once.
    virtual CError setAttribute(CObject* source, const CString& name, const CAttrValue& value);
    /// Releases the object named by the "sender" argument.
    virtual CError releaseChildBridged(CAttrList* args);

    // --- Creation and class records ----------------------------------------

    /// The creator of plain objects ("core:object" and friends).
    static CObject* create(CObjectClassRecord* record);
    /// Registration of CObject: the event "release-child-bridged" only.
    static void registerEvents(CObjectClassRecord* record);
    /// Gives the base class record its one event; start-up runs it before
    /// the factory table is read.
    static void registerBaseClassRecord();
    /// Enters a tag into the process-wide creator registry; a tag that is
    /// there already fails.
    static CError registerCreator(const CString& tag, CObjectCreator creator, CObjectClassRecord* record);
    /// Event handler of "release-child-bridged": forwards to
    /// releaseChildBridged and adds its own position to an error.
    static CError onReleaseChildBridged(CObject* object, CAttrList* args);

    /// Stores the class record and its event table and empties the deferred
    /// queue; what every creator does after construction.
    void setClassRecord(CObjectClassRecord* record);

    // --- Tree ---------------------------------------------------------------

    /// Makes a child by tag (or, with useTemplates, from a run-time template
    /// visible from this object) and attaches it under the requested name.
    /// A tag without a creator makes a plain CObject (and a debug-log line
    /// unless the tag is "template" or "content"). On an error from
    /// onChildAdded the child stays attached and `child` is set.
    CError addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates);

    /// Makes a freshly constructed object a root: no parent, its own root,
    /// no template source or pending attributes, the base class record.
    void setUpRoot();
    /// Stores the server (owned by the root) and takes the next listener id
    /// from it; -1 without a server.
    void setNotifyServer(CNotifyServer* server);
    /// The instance number of the tree's notify server; 0 without one.
    int32_t getInstanceNumber() const;

    /// Releases and deletes an object with its whole subtree.
    static void releaseTree(CObject* object);
    /// Asks the parent, through the event bridge serving it, to release this
    /// object later on that bridge's thread. Without a parent or a bridge
    /// nothing happens; a posting error goes to the debug log.
    void requestRelease();

    /// Instantiates the run-time template `templateName` as a child named
    /// `name` and takes it through init, createChildren and initChilds
    /// (stage 3). With `checkExists` a name that is no visible template is
    /// an error; without, it is made by tag. `pending` (borrowed, valid until
    /// this returns) is applied by init after the template's attributes;
    /// `attributes` is stored before init (handlers deferred). A failing
    /// attachment leaves `child` null; an error of a later step leaves the
    /// child attached and `child` set (the caller releases it).
    CError createChild(CObject*& child, const CString& templateName, const CString& name, bool checkExists,
                       CAttrList* pending = nullptr, const CAttrList* attributes = nullptr);
    /// The same for a result class T: a made object that is not a T is
    /// released and reported.
    template <class T>
    CError createChild(T*& child, const CString& templateName, const CString& name, bool checkExists,
                       CAttrList* pending = nullptr, const CAttrList* attributes = nullptr) {
        CObject* made = nullptr;
        CError error = createChildChecked(
            made, templateName, name, checkExists, pending, attributes,
            [](CObject* o) { return dynamic_cast<T*>(o) != nullptr; }, false);
        child = static_cast<T*>(made);
        return error;
    }
    /// The literal form of createChild, for lists that carry outside text
    /// (edit-box titles, preset names): the text values of `pending` and
    /// `attributes` are stored as setAttrLiteral stores text (never
    /// expanded, never retyped, marked literal); values of other types are
    /// stored as they are. The template's own attributes are document text
    /// and are stored as usual.
    CError createChildLiteral(CObject*& child, const CString& templateName, const CString& name, bool checkExists,
                              CAttrList* pending = nullptr, const CAttrList* attributes = nullptr);
    template <class T>
    CError createChildLiteral(T*& child, const CString& templateName, const CString& name, bool checkExists,
                              CAttrList* pending = nullptr, const CAttrList* attributes = nullptr) {
        CObject* made = nullptr;
        CError error = createChildChecked(
            made, templateName, name, checkExists, pending, attributes,
            [](CObject* o) { return dynamic_cast<T*>(o) != nullptr; }, true);
        child = static_cast<T*>(made);
        return error;
    }

    /// Reads the root element of the compiled object document `document`
    /// (an embedded resource) onto this object: its attributes (handlers
    /// queued) and its children, each built completely. With `runLifeCycle`
    /// the object itself also goes through init, createChildren and
    /// initChilds. The document is checked against its size as it is read;
    /// a malformed one fails with an error (objects made so far stay).
    CError loadFromResource(const CString& document, bool runLifeCycle);
    /// How readElement reads a node.
    struct ElementReading {
        /// The document outlives the objects read from it (a template body
        /// may point into it).
        bool resident = false;
        /// The object goes through init and createChildren after its
        /// attributes and through initChilds after its children.
        bool runLifeCycle = false;
        /// The node starts with a record number (a root or a template body).
        bool skipRecordNumber = false;
        /// The attributes are stepped over, not stored.
        bool skipAttributes = false;
        /// Only the attributes are read; the children are left unread.
        bool attributesOnly = false;
    };
    /// Reads one node of a document onto this object (see loadFromResource
    /// and the template replay of init / createChildren).
    CError readElement(CDocumentCursor& cursor, CDocumentStringTable* table, ElementReading how);

    // --- Paths ----------------------------------------------------------------
    //
    // A path starting with "." or "^" starts here, one starting with
    // "shared::" at the shared root, any other at this tree's root; "."
    // separates names, "^" goes up one level, "/" restarts at this tree's
    // root; a name may carry "#k" (index k), "#+k" (k places after the
    // first) or "#-k" (k places before the last). No locks: the tree's
    // owner must not change it meanwhile.

    /// The object the path designates, or null.
    CObject* resolvePath(const CString& path) const;
    /// The child of that local name (with the "#" selector), or null.
    CObject* findChild(const CString& name) const;
    /// The full name of the object the path designates, or as far as the
    /// walk got (the last object's full name, ".", and the rest of the path
    /// from the name not found); empty where the path designates nothing
    /// without a failed name. For error messages.
    CString describePath(const CString& path) const;

    /// Resolves a path and checks that the object is a T (derived classes
    /// included; CObject: no check). A failed find leaves `out` untouched; a
    /// failed check sets it null. Errors are new lists with a message.
    template <class T>
    CError findObjectChecked(T*& out, const CString& path) const {
        CObject* target = resolvePath(path);
        if (!target)
            return lookupError(kLookupFind, path, CString::empty());
        out = dynamic_cast<T*>(target);
        return out ? nullptr : lookupError(kLookupCast, path, CString::empty());
    }
    /// The same for the path held in this object's own attribute
    /// `attribute`; an empty attribute gives out null and, when `required`,
    /// an error.
    template <class T>
    CError findObjectByAttr(T*& out, const CString& attribute, bool required) {
        const CString path(getAttr(attribute));
        if (path.isEmpty()) {
            out = nullptr;
            return required ? lookupError(kLookupAttrEmpty, path, attribute) : nullptr;
        }
        CObject* target = resolvePath(path);
        if (!target)
            return lookupError(kLookupAttrFind, path, attribute);
        out = dynamic_cast<T*>(target);
        return out ? nullptr : lookupError(kLookupAttrCast, path, attribute);
    }

    /// Whether a run-time template of that name is visible from here.
    bool findTemplate(const CString& name) const;
    /// The template object the name designates from here, or null: the
    /// nearest object (this, then up to the root) whose templates hold the
    /// name decides (a null entry hides farther ones), then the shared root.
    CObject* lookUpTemplate(const CString& name) const;

    /// The event-bridge object serving this object (itself or the nearest
    /// ancestor that is one), with its thread id and bridge; null (outs
    /// untouched) when there is none.
    CObject* findEventBridge(uint64_t& threadId, CObjectEventBridge*& bridge);

    /// Removes a child from the child-name index (name counters unchanged).
    void removeFromNameIndex(CObject* child);

    /// Whether this object lies below the object of that full name (every
    /// object lies below the empty name).
    bool isBelow(const CString& fullName) const;
    /// The same, or whether it is that object.
    bool isSelfOrBelow(const CString& fullName) const;

    /// The installed shared root, or null. Installed by start-up before the
    /// shared tree is built, kept until unload.
    static CObject* sharedRoot();
    static void setSharedRoot(CObject* root);

    /// The process's tree generation: it changes whenever a child joins or
    /// leaves a name index, a root is set up, the shared root is set or an
    /// object is destroyed, in any tree. A path resolved at one generation
    /// designates the same object while the generation is unchanged (links
    /// keep what they found against it). Never 0.
    static uint64_t treeGeneration() noexcept;

    // --- Attributes ----------------------------------------------------------

    /// Stores an attribute from document or program text: references in
    /// braces are expanded (at most kMaxExpansionPasses replacements, text of
    /// at most kMaxExpandedLength units; past either the text is stored as it
    /// stands), the result is typed by CAttrValue::setFromString, the class
    /// handler runs (runNow) or is queued, bound objects are notified.
    /// Read-only objects and empty names store nothing.
    CError setAttr(const CString& name, const CString& text, bool runNow);
    /// Stores text that comes from outside (preset names, typed text, host
    /// strings, clipboard) as text, exactly as given: never expanded, never
    /// retyped, not expanded when forwarded to bound objects, and never
    /// rescanned when a reference copies it into another attribute.
    CError setAttrLiteral(const CString& name, const CString& text, bool runNow);
    /// Typed stores (no references); then the handler and listener steps.
    CError setAttrInt(const CString& name, int32_t value, bool runNow);
    CError setAttrDouble(const CString& name, double value, bool runNow);
    CError setAttrPointer(const CString& name, void* value, bool runNow);

    /// The text of attribute `head` (or of `name` when head is empty; a head
    /// "/path attr" or "/path" reads the path's object) of the object or its
    /// nearest ancestor that has it (only the object itself with
    /// `selfOnly`), else `defaultText`. `literal`, when given, tells whether
    /// the text found was stored literally.
    CString lookupReference(const CString& head, const CString& name, const CString& defaultText, bool selfOnly,
                            bool* literal = nullptr) const;
    /// Binds attribute `name` of this object to the source attribute that
    /// `spec` ("/path attr" or "child attr") names and returns its text;
    /// refuses (empty text, nothing bound) a missing, read-only or same
    /// source and a binding that would close a forwarding cycle.
    CString bindReference(const CString& name, const CString& spec, bool* literal = nullptr);

    /// Limits of reference expansion and forwarding.
    static constexpr int32_t kMaxExpansionPasses = 256;
    static constexpr int32_t kMaxExpandedLength = 61440;
    static constexpr int32_t kMaxForwardDepth = 64;

    /// Whether the attribute's current value was stored literally.
    bool isLiteralAttr(const CString& name) const { return m_literalAttrs.find(name) != nullptr; }

    /// Stores a copy of a typed value under a name (text with references
    /// expanded and retyped), runs or queues the class handler, notifies
    /// bound objects. Read-only objects and empty names store nothing.
    CError setAttrValue(const CString& name, const CAttrValue& value, bool runNow);
    /// Stores a copy of a typed value as setAttrValue does, except that a
    /// text value is stored literally (as setAttrLiteral stores text).
    CError setAttrValueLiteral(const CString& name, const CAttrValue& value, bool runNow);
    /// Stores every entry (ascending name order) with handlers deferred;
    /// with `resolve`, runs the deferred handlers afterwards. With `literal`
    /// text values are stored literally (setAttrValueLiteral).
    CError setAttributes(const CAttrList& attributes, bool resolve, bool literal = false);
    /// Finds (once, cached in the value) and runs or queues the class
    /// attribute handler of the name.
    CError runAttrHandler(const CString& name, CAttrValue& value, bool runNow);
    /// Forwards a change to the objects bound to this object's attributes.
    CError notifyAttrBridges(const CString& name, CAttrValue& value);

    /// Typed reads of an own attribute: 0, false or the shared empty string
    /// when it is absent or does not convert.
    int32_t getIntAttr(const CString& name) { return m_attributes.getInt(name); }
    bool getBoolAttr(const CString& name) { return m_attributes.getBool(name); }
    const CString& getAttr(const CString& name) { return m_attributes.getText(name); }

    // --- Named events (CObjectEvents.cpp) --------------------------------------

    /// Listens to `eventName` raised by the object of full name `senderName`
    /// with this class's event handler `handlerName` (replacing an earlier
    /// handler for the pair). An unknown handler name is logged and nothing
    /// is registered. Without a notify server only the pair is recorded.
    void listenObject(const CString& senderName, const CString& eventName, const CString& handlerName);
    /// Stops listening to the pair; a pair not listened to is ignored.
    void unlistenObject(const CString& senderName, const CString& eventName);
    /// Raises `eventName` under this object's full name with `args`
    /// (modified in place); forceQueue sends every listener through its
    /// bridge's queue. Null without a notify server.
    CError notifyWithArgs(const CString& eventName, CAttrList* args, uint8_t forceQueue = 0);
    /// The same with an empty argument list, made only when a listener
    /// takes it.
    CError notify(const CString& eventName, uint8_t forceQueue = 0);
    /// The same for an event this object raises again and again on one
    /// thread: `hint`, kept by the caller for this event alone, spares the
    /// look-ups while no listener of the tree changed.
    CError notify(const CString& eventName, CNotifyHint& hint);
    /// Runs this object's own event handler of that name with `args`.
    CError runEvent(const CString& eventName, CAttrList* args);
    /// The same with an empty list for a handler that takes arguments.
    CError runEventNoArgs(const CString& eventName);
    /// Has this object's handler `handlerName` run with `args` on the thread
    /// of the event bridge serving it, always queued; nothing without a
    /// bridge; a queuing error is logged.
    void sendBridgedEvent(const CString& senderName, const CString& handlerName, CAttrList* args);

    // --- Fields ----------------------------------------------------------------

    CObjectClassRecord* classRecord() const { return m_classRecord; }
    const CEventHandlerMap* eventHandlers() const { return m_eventHandlers; }
    CAttrList& attributes() { return m_attributes; }
    const CAttrList& attributes() const { return m_attributes; }
    /// Head of the deferred-handler queue (the value queued last).
    CAttrValue* deferredQueue() const { return m_deferredQueue; }
    const ChildList& children() const { return m_children; }
    int32_t childCount() const { return m_children.count(); }
    CObject* child(int32_t i) const { return m_children[i]; }
    const CString& fullName() const { return m_fullName; }
    uint32_t stage() const { return m_stage; }
    void setStage(uint32_t stage) { m_stage = stage; }
    bool isReadOnly() const { return m_readOnly != 0; }
    CObject* parent() const { return m_parent; }
    CObject* root() const { return m_root; }
    CNotifyServer* notifyServer() const { return m_notifyServer; }
    int32_t listenerId() const { return m_listenerId; }
    const CString& tag() const { return m_tag; }
    void setTag(const CString& tag) { m_tag = tag; }

    /// Attributes init applies after the template's own; borrowed, must stay
    /// valid through init.
    CAttrList* pendingAttributes() const { return m_pendingAttributes; }
    void setPendingAttributes(CAttrList* attributes) { m_pendingAttributes = attributes; }
    /// The template object this object was instantiated from, or null.
    CObject* templateSource() const { return m_templateSource; }
    void setTemplateSource(CObject* source) { m_templateSource = source; }

    /// The deferred template body of a template object (null otherwise), and
    /// the tag of the body's root element. The object owns the body and
    /// releases it with `deleter` (an earlier body is released first).
    CTemplateBody* templateBody() const { return m_templateBody.body; }
    const CString& templateBodyTag() const { return m_templateBody.tag; }
    void setTemplateBody(CTemplateBody* body, CTemplateBodyDeleter deleter, const CString& tag);

    /// Run-time templates declared under this object: name → template object.
    TemplateMap& templates() { return m_templates; }
    const TemplateMap& templates() const { return m_templates; }
    /// Child-name index: base name → index → child; and the last index
    /// handed out automatically per base name.
    const ChildrenByName& childrenByName() const { return m_childrenByName; }
    const NameCounters& nameCounters() const { return m_nameCounters; }

    /// Sender full name → event name → handler: the events this object
    /// listens to.
    ListenedObjects& listenedObjects() { return m_listenedObjects; }
    /// Objects bound to this object's attributes: listener → (source
    /// attribute → listener attribute; empty: every attribute by its name).
    ListenerMap& listenerMap() { return m_listenerMap; }
    /// Objects whose listener maps hold this object.
    BoundSources& boundSources() { return m_boundSources; }

    /// Whether this object is an event-bridge object, its bridge and thread.
    bool isEventBridge() const { return m_notAnEventBridge == 0; }
    CObjectEventBridge* eventBridge() const { return m_eventBridge; }
    uint64_t bridgeThreadId() const { return m_bridgeThreadId; }

protected:
    /// Makes this object an event-bridge object serving its subtree from the
    /// given thread (the bridge stays owned by the caller).
    void makeEventBridge(CObjectEventBridge* bridge, uint64_t threadId);

    /// Runs the deferred-handler queue (the value queued last first); on an
    /// error adds position 614, then `outerLine`, and drops the rest of the
    /// queue unrun.
    CError runDeferredHandlers(int32_t outerLine);

    /// Replays the template body's attributes onto this object (handlers
    /// deferred) / builds the body's children under it, each completely.
    /// A template object without a document body has nothing to replay.
    CError readTemplateAttributes();
    CError readTemplateChildren();

    /// Replaces the references in braces of a text being stored under
    /// `name`; false when the text holds none (out untouched).
    bool expandReferences(const CString& name, const CString& text, CString& out);

    /// Kinds of typed-lookup failure, and the error list of one.
    enum LookupFailure { kLookupFind, kLookupCast, kLookupAttrEmpty, kLookupAttrFind, kLookupAttrCast };
    CError lookupError(LookupFailure kind, const CString& path, const CString& attribute) const;

    /// createChild with a class test of the made object; `literal` stores
    /// the text values of both lists literally (createChildLiteral).
    CError createChildChecked(CObject*& child, const CString& templateName, const CString& name, bool checkExists,
                              CAttrList* pending, const CAttrList* attributes, bool (*isOfClass)(CObject*),
                              bool literal);

    /// Adds a position line of this object's source with its full name.
    CError trail(CError list, int32_t line) const;

private:
    struct TemplateBodyHolder {
        CTemplateBody* body = nullptr;
        CTemplateBodyDeleter deleter = nullptr;
        CString tag;
        ~TemplateBodyHolder() { reset(); }
        void reset() {
            if (body && deleter)
                deleter(body);
            body = nullptr;
            deleter = nullptr;
        }
    };

    // The stored value of a name for a store that is not literal (the
    // literal mark goes).
    CAttrValue& slotForStore(const CString& name);
    // The typed store beneath setAttrInt/Double/Pointer: handler and
    // listener steps with their positions.
    CError finishTypedStore(const CString& name, CAttrValue& value, bool runNow);
    // Whether binding (this, name) to (source, sourceName) would close a
    // forwarding cycle.
    bool bindingClosesCycle(const CString& name, CObject* source, const CString& sourceName) const;

    // Gives a new child its local name under this parent and enters it into
    // the child-name index; returns the local name.
    CString giveLocalName(CObject* child, const CString& requested);
    // Erases the templates entries that map to the child.
    void eraseTemplateEntriesOf(CObject* child);
    // The object of a full name in this object's tree, or null.
    CObject* findByFullName(const CString& fullName) const;
    // The parts of readElement: a deferred template body (kind 1), the
    // attribute list (stored or stepped over), and the child list with each
    // child read and built in turn.
    CError readTemplateBodyNode(CDocumentCursor& cursor, CDocumentStringTable* table, ElementReading how);
    CError readNodeAttributes(CDocumentCursor& cursor, CDocumentStringTable* table, bool skipAttributes);
    CError readNodeChildren(CDocumentCursor& cursor, CDocumentStringTable* table, bool resident);

    // Fields in their documented order; members are destroyed in reverse,
    // which is the order the destructor releases them in.
    CObjectClassRecord* m_classRecord = nullptr;       // 1
    CAttrList m_attributes;                            // 2
    CAttrValue* m_deferredQueue = nullptr;             // 3
    ChildList m_children;                              // 4
    CObjectEventBridge* m_eventBridge = nullptr;       // 5
    const CEventHandlerMap* m_eventHandlers = nullptr; // 6
    CString m_fullName;                                // 7
    uint32_t m_stage = kStageMade;                     // 8
    uint8_t m_readOnly = 0;                            // 9
    TemplateBodyHolder m_templateBody;                 // 10
    CAttrList* m_pendingAttributes = nullptr;          // 11
    CObject* m_templateSource = nullptr;               // 12
    NameCounters m_nameCounters;                       // 13
    ChildrenByName m_childrenByName;                   // 14
    ListenedObjects m_listenedObjects;                 // 15
    CNotifyServer* m_notifyServer = nullptr;           // 16
    CObject* m_parent = nullptr;                       // 17
    CObject* m_root = nullptr;                         // 18
    int32_t m_listenerId = -1;                         // 19
    CString m_tag;                                     // 20
    TemplateMap m_templates;                           // 21
    uint64_t m_bridgeThreadId = 0;                     // 22
    uint8_t m_notAnEventBridge = 1;                    // 23
    ListenerMap m_listenerMap;                         // 24
    BoundSources m_boundSources;                       // 25
    // Names of attributes whose current value was stored literally.
    COrderedMap<CString, int32_t> m_literalAttrs;
    // Whether init stores the text values of the pending attributes
    // literally (createChildLiteral); set with them, cleared after init.
    uint8_t m_pendingLiteral = 0;
};

/// The creator of a class T derived from CObject: constructs it from the
/// pool and stores the class record.
template <class T>
CObject* createObjectOf(CObjectClassRecord* record) {
    T* object = new T();
    object->setClassRecord(record);
    return object;
}

} // namespace brm
