/*
 * Builds, names, looks up and tears down the nodes of an object tree. addChild picks a creator by
 * tag or template, links the new node to its parent, root and shared notify server, and gives it a
 * local name that is unique among its siblings. Attribute values reach handlers at once or through
 * a deferred queue, which createChildren and setAttributes empty. Teardown goes through
 * releaseTree, which first cuts an object's listener links, then finishes its children, then
 * detaches and deletes it. Changes to names, to the shared root or to the set of living objects
 * advance a process-wide generation, so that links resolved earlier can tell they are stale.
 */
#include "Core/Objects/CObject.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObjectEventBridge.h"

#include <atomic>
#include <vector>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CObject";

// Error positions of this source.
constexpr int32_t kLineInitTemplate = 103;
constexpr int32_t kLineInitPending = 111;
constexpr int32_t kLineCreateChildrenHandlers = 123;
constexpr int32_t kLineCreateChildrenTemplate = 133;
constexpr int32_t kLineSetAttrValue = 579;
constexpr int32_t kLineSetAttributesHandlers = 584;
constexpr int32_t kLineDeferredHandler = 614;
constexpr int32_t kLineSetAttribute = 906;
constexpr int32_t kLineRegisterCreator = 1105;
constexpr int32_t kLineAddChildReadOnly = 1106;
constexpr int32_t kLineAddChildAdded = 1268;
constexpr int32_t kLineOnReleaseChildBridged = 1410;
constexpr int32_t kLineRunAttrHandler = 1789;

// Not owned here: setSharedRoot overwrites the pointer without releasing the former root. Template
// look-ups fall back to it, and initChilds makes an object read-only while it is null.
CObject* s_sharedRoot = nullptr;

// Starts at 1: a link that never resolved holds generation 0. Bumped from any
// thread that changes or destroys objects (the audio thread included: one
// lock-free add).
constinit std::atomic<uint64_t> s_treeGeneration{1};

void bumpTreeGeneration() noexcept { s_treeGeneration.fetch_add(1, std::memory_order_acq_rel); }

// Splits a local name at its first "#" into base and index (the text after
// "#" read by the integer rule; unreadable text counts as 0).
void splitLocalName(const CString& name, CString& base, int32_t& index) {
    // "knob#3" gives base "knob" and index 3. "knob" and "knob#0" both give index 0, so they name
    // the same slot in the name index.
    const int32_t hash = name.findChar('#');
    if (hash < 0) {
        base = name;
        index = 0;
        return;
    }
    base = name.mid(0, hash);
    index = name.mid(hash + 1).toInt(0);
}

// The 8-bit form of a text (16-bit units keep their low byte).
CString narrowed(const CString& s) {
    // Works on a copy, so the caller's text keeps its width.
    CString copy(s);
    if (copy.isWide())
        copy.makeNarrow();
    return copy;
}

} // namespace

// --- Construction -------------------------------------------------------------

CObject::CObject() = default;

CObject::~CObject() {
    // A link holding this object resolves again.
    bumpTreeGeneration();
    // An object without a parent is a root and owns the server; the others merely share the
    // pointer. A detached child still has m_parent set, so deleting it does not end the server its
    // former tree is using.
    if (m_parent == nullptr && m_notifyServer != nullptr)
        m_notifyServer->end(); // deleted now, or after a dispatch that released this tree
    m_notifyServer = nullptr;
    // The remaining fields go in reverse order of declaration.
}

void* CObject::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CObject::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CObject* CObject::create(CObjectClassRecord* record) { return createObjectOf<CObject>(record); }

// Keeps a direct pointer to the record's event handlers, null when there is no record, and starts
// with an empty deferred queue.
void CObject::setClassRecord(CObjectClassRecord* record) {
    m_classRecord = record;
    m_eventHandlers = record ? &record->eventHandlers() : nullptr;
    m_deferredQueue = nullptr;
}

void CObject::registerEvents(CObjectClassRecord* record) {
    // The event name must match the "listener-proc" text that requestRelease posts, since that
    // text names the handler to run. The handler needs the arguments to learn which object to
    // release, hence the form with arguments.
    CEventHandlerEntry& entry = record->eventHandlerAt(CString("release-child-bridged"));
    entry.handler = nullptr;
    entry.handlerWithArgs = &CObject::onReleaseChildBridged;
    entry.takesArguments = 1;
}

void CObject::registerBaseClassRecord() { registerEvents(&baseClassRecord()); }

CError CObject::registerCreator(const CString& tag, CObjectCreator creator, CObjectClassRecord* record) {
    return creatorRegistry().registerCreator(tag, creator, record);
}

// Handler form of releaseChildBridged: the object comes in as a parameter, and a failure gets this
// source's position added before it goes back to the caller.
CError CObject::onReleaseChildBridged(CObject* object, CAttrList* args) {
    CError error = object->releaseChildBridged(args);
    if (error)
        error =
            makeError(std::move(error), kReportedPath, kLineOnReleaseChildBridged, CString::empty(), CString::empty());
    return error;
}

// Adds one position, with this object's full name, to an existing error list. Nested calls
// therefore list the inner position first and the outer one after it.
CError CObject::trail(CError list, int32_t line) const {
    return makeError(std::move(list), kReportedPath, line, m_fullName, CString::empty());
}

// --- Life cycle -----------------------------------------------------------------

CError CObject::init() {
    // Template attributes are read before the pending ones, so where both give the same name the
    // pending value is stored last. The first failure ends the call with the stage unchanged.
    if (m_templateSource) {
        if (CError error = readTemplateAttributes())
            return trail(std::move(error), kLineInitTemplate);
    }
    if (m_pendingAttributes && !m_readOnly) {
        for (auto it = m_pendingAttributes->begin(); !it.atEnd(); it.next()) {
            CError error = m_pendingLiteral ? setAttrValueLiteral(it->key, it->value, false)
                                            : setAttrValue(it->key, it->value, false);
            if (error)
                return trail(trail(std::move(error), kLineSetAttrValue), kLineInitPending);
        }
    }
    m_stage = kStageInitDone;
    return nullptr;
}

// Deferred handlers run before the stage changes and before template children are read, so those
// children are made under an object whose attributes have already been acted on. If a handler
// fails, no template child is read.
CError CObject::createChildren() {
    if (!m_readOnly) {
        if (CError error = runDeferredHandlers(kLineCreateChildrenHandlers))
            return error;
    }
    m_stage = kStageChildrenDone;
    if (m_templateSource) {
        if (CError error = readTemplateChildren())
            return trail(std::move(error), kLineCreateChildrenTemplate);
    }
    return nullptr;
}

CError CObject::initChilds() {
    // An object that gets here before a shared root is set becomes read-only: from then on
    // addChild fails with an error, while setAttributes returns success without storing anything.
    m_readOnly = s_sharedRoot == nullptr ? 1 : 0;
    m_stage = kStageInitChildsDone;
    return nullptr;
}

// Runs the queued values newest first, because runAttrHandler adds at the head: values queued as
// A, B, C run as C, B, A. The queue is taken off the object beforehand, so a value queued by one
// of these handlers starts a new queue and waits for the next run.
CError CObject::runDeferredHandlers(int32_t outerLine) {
    CAttrValue* value = m_deferredQueue;
    m_deferredQueue = nullptr;
    while (value) {
        // The link is read before it is cleared, and the queued mark goes before the handler runs.
        // A handler that stores the same value again can then queue it without disturbing this
        // walk.
        CAttrValue* next = value->pendingLink();
        value->setPendingLink(nullptr);
        value->setQueued(false);
        if (value->isHandlerLookedUp() && value->handler()) {
            if (CError error = value->handler()(this, value)) {
                // The values after the failing one leave the queue unrun;
                // their queued mark goes with them, so a later store queues
                // them again.
                while (next) {
                    CAttrValue* after = next->pendingLink();
                    next->setPendingLink(nullptr);
                    next->setQueued(false);
                    next = after;
                }
                return trail(trail(std::move(error), kLineDeferredHandler), outerLine);
            }
        }
        value = next;
    }
    return nullptr;
}

CError CObject::onChildAdded(CObject*) { return nullptr; }

void CObject::beforeRemoveChild(CObject*) {}

// --- Attributes ------------------------------------------------------------------

CError CObject::setAttributes(const CAttrList& attributes, bool resolve, bool literal) {
    // A read-only object ignores the whole list and reports success; callers get no sign that
    // nothing was stored.
    if (m_readOnly)
        return nullptr;
    for (auto it = attributes.begin(); !it.atEnd(); it.next()) {
        CError error =
            literal ? setAttrValueLiteral(it->key, it->value, false) : setAttrValue(it->key, it->value, false);
        if (error)
            return trail(std::move(error), kLineSetAttrValue);
    }
    // Without resolve the queued handlers stay pending until a later run, such as the one in
    // createChildren. An error in the loop above returns before this point and leaves the earlier
    // attributes stored.
    if (resolve && !m_readOnly)
        return runDeferredHandlers(kLineSetAttributesHandlers);
    return nullptr;
}

CError CObject::setAttribute(CObject*, const CString& name, const CAttrValue& value) {
    if (CError error = setAttrValue(name, value, true))
        return trail(std::move(error), kLineSetAttribute);
    return nullptr;
}

// Looks up the handler through the class record and keeps the result in the value, so later stores
// need not search again. No handler is not an error. With runNow the handler's failure goes back
// to the caller; otherwise the value is queued and a failure shows up in runDeferredHandlers.
CError CObject::runAttrHandler(const CString& name, CAttrValue& value, bool runNow) {
    if (!value.isHandlerLookedUp())
        value.setHandler(m_classRecord ? m_classRecord->findAttrHandler(name) : nullptr);
    CAttrHandler handler = value.handler();
    if (!handler)
        return nullptr;
    if (runNow) {
        if (CError error = handler(this, &value))
            return trail(std::move(error), kLineRunAttrHandler);
        return nullptr;
    }
    // The queue is linked through the values themselves, so a value may be in it once. With A
    // linked to B, adding B again would link B back to A and the walk would not end. A queued
    // value must also stay at its address until the queue has run.
    if (!value.isQueued()) {
        value.setQueued(true);
        value.setPendingLink(m_deferredQueue);
        m_deferredQueue = &value;
    }
    return nullptr;
}

// --- Tree ------------------------------------------------------------------------------

CObject* CObject::sharedRoot() { return s_sharedRoot; }

// Template look-ups and links may give other results under a new shared root, so the generation
// moves on.
void CObject::setSharedRoot(CObject* root) {
    s_sharedRoot = root;
    bumpTreeGeneration();
}

uint64_t CObject::treeGeneration() noexcept { return s_treeGeneration.load(std::memory_order_acquire); }

// Makes this object the top of its own tree, with the base class record. Template source and
// pending attributes are cleared because init would otherwise apply them.
void CObject::setUpRoot() {
    bumpTreeGeneration();
    m_parent = nullptr;
    m_root = this;
    m_templateSource = nullptr;
    m_pendingAttributes = nullptr;
    setClassRecord(&baseClassRecord());
}

// Each call with a server uses up one serial as this object's listener id, so children get their
// ids in the order addChild makes them. Without a server the id is -1.
void CObject::setNotifyServer(CNotifyServer* server) {
    m_notifyServer = server;
    m_listenerId = server ? server->takeSerial() : -1;
}

// 0 stands for no server; numbers drawn from the process-wide counter start at 1.
int32_t CObject::getInstanceNumber() const { return m_notifyServer ? int32_t(m_notifyServer->instanceNumber()) : 0; }

// The old body is reset while its own deleter is still in place; the new pointer and deleter are
// stored afterwards. The tag is what addChild uses to pick a creator for children made from this
// template.
void CObject::setTemplateBody(CTemplateBody* body, CTemplateBodyDeleter deleter, const CString& tag) {
    m_templateBody.reset();
    m_templateBody.body = body;
    m_templateBody.deleter = deleter;
    m_templateBody.tag = tag;
}

// Clearing m_notAnEventBridge is what makes findEventBridge stop at this object, for itself and
// for descendants with no nearer bridge.
void CObject::makeEventBridge(CObjectEventBridge* bridge, uint64_t threadId) {
    m_eventBridge = bridge;
    m_bridgeThreadId = threadId;
    m_notAnEventBridge = 0;
}

// The nearest entry going up from this object wins, so a subtree can override a template of its
// ancestors.
CObject* CObject::lookUpTemplate(const CString& name) const {
    for (const CObject* o = this; o; o = o->m_parent) {
        if (auto* n = o->m_templates.find(name)) {
            if (n->value)
                return n->value;
            break; // a null entry hides the templates farther up
        }
    }
    // Also reached after a null entry ended the walk: such an entry hides the ancestors' templates
    // but not those of the shared root.
    if (s_sharedRoot) {
        if (auto* n = s_sharedRoot->m_templates.find(name))
            return n->value;
    }
    return nullptr;
}

// Tests for an entry, not for a usable template: a null entry counts as found here, although
// lookUpTemplate may return null for the same name.
bool CObject::findTemplate(const CString& name) const {
    for (const CObject* o = this; o; o = o->m_parent)
        if (o->m_templates.find(name))
            return true;
    return s_sharedRoot && s_sharedRoot->m_templates.find(name);
}

// On success the child is linked, named and listed, but init has not been called on it. If
// onChildAdded fails, the child stays in the tree and out still points to it, so the caller must
// not treat the error as "no child was made".
CError CObject::addChild(CObject*& out, const CString& tag, const CString& name, bool useTemplates) {
    if (m_readOnly)
        return makeError(nullptr, kReportedPath, kLineAddChildReadOnly, m_fullName,
                         "@brmstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

    CObject* templateObject = useTemplates ? lookUpTemplate(tag) : nullptr;
    // A template replaces the requested tag by its body's tag. If "bigknob" is a template whose
    // body tag is "knob", the creator of "knob" is used and the child's tag becomes "knob".
    const CString& lookedUp = templateObject ? templateObject->templateBodyTag() : tag;
    CObject* child = nullptr;
    bool plain = false;
    if (const CCreatorEntry* entry = creatorRegistry().find(lookedUp)) {
        child = entry->creator(entry->record);
        child->m_tag = lookedUp;
    } else {
        // No creator is registered for the tag, so a plain CObject stands in and keeps the tag as
        // requested. The log line below reports this, except for "template" and "content".
        child = create(&baseClassRecord());
        child->m_tag = tag;
        plain = true;
    }
    child->m_templateSource = templateObject;

    if (plain && !equalsAscii(lookedUp, "template") && !equalsAscii(lookedUp, "content")) {
        CString line("Creating CObject \"");
        line.append(narrowed(name));
        line.append(CString("\" (tag \""));
        line.append(narrowed(lookedUp));
        line.append(CString("\")"));
        if (!m_fullName.isEmpty()) {
            line.append(CString(" // "));
            line.append(narrowed(m_fullName));
        }
        debugLog(line);
    }

    // Parent, server and root are set before naming and before onChildAdded, so the hook sees a
    // fully linked child.
    child->m_parent = this;
    child->setNotifyServer(m_notifyServer);
    child->m_root = m_root;
    child->m_pendingAttributes = nullptr;
    out = child;

    const CString local = giveLocalName(child, name);
    if (m_fullName.isEmpty()) {
        child->m_fullName = local;
    } else {
        child->m_fullName = m_fullName;
        child->m_fullName.append(CString("."));
        child->m_fullName.append(local);
    }
    // The stored name is the one given, which may differ from the one requested.
    // removeFromNameIndex reads this attribute to find the child's slot again.
    child->m_attributes.setFromString(CString("name"), local);
    child->m_attributes.setFromString(CString("full-name"), child->m_fullName);

    m_children.add(child);
    if (CError error = onChildAdded(child))
        return trail(std::move(error), kLineAddChildAdded);
    return nullptr;
}

// Three requests for "knob" give "knob", "knob#1" and "knob#2": the first sets the counter to 0,
// and later ones find slot 0 taken and count up. A requested index that is free is kept, so
// "knob#5" stays as it is, and the loop steps over it when the counter gets there.
CString CObject::giveLocalName(CObject* child, const CString& requested) {
    CString base;
    int32_t index = 0;
    splitLocalName(requested, base, index);
    if (auto* counter = m_nameCounters.find(base)) {
        const auto* byIndex = m_childrenByName.find(base);
        while (byIndex && byIndex->value.find(index)) {
            // The addition is unsigned so that passing the largest index wraps to a negative one
            // instead of being signed overflow. Counters are not lowered when a child goes, so
            // numbers handed out by counting are not soon reused.
            index = int32_t(uint32_t(counter->value) + 1u);
            counter->value = index;
        }
    } else {
        m_nameCounters.getOrAdd(base)->value = index;
    }
    m_childrenByName.getOrAdd(base)->value.getOrAdd(index)->value = child;
    bumpTreeGeneration();

    CString local(base);
    // Index 0 is left out of the text, so a request for "knob#0" yields "knob".
    if (index != 0) {
        local.append(CString("#"));
        CString digits;
        digits.setInt(index, 0, 10);
        local.append(digits);
    }
    return local;
}

void CObject::removeFromNameIndex(CObject* child) {
    bumpTreeGeneration();
    CString base;
    int32_t index = 0;
    splitLocalName(child->getAttr(CString("name")), base, index);
    if (auto* entry = m_childrenByName.find(base)) {
        auto* slot = entry->value.find(index);
        // The slot is compared by identity, since a changed "name" attribute could lead to a
        // sibling's slot, which must stay.
        if (slot && slot->value == child) {
            entry->value.erase(slot);
            if (entry->value.isEmpty())
                m_childrenByName.erase(entry);
            return;
        }
    }
    // The "name" attribute no longer leads to the child (it was stored again,
    // or reads back in another form, such as "007" as 7): find the child by
    // identity so that no entry is left pointing at it.
    for (auto it = m_childrenByName.begin(); !it.atEnd(); it.next()) {
        for (auto slot = it->value.begin(); !slot.atEnd(); slot.next()) {
            if (slot->value == child) {
                // Returns right after erasing, so neither iterator is used once its node may be
                // gone.
                it->value.erase(slot.node());
                if (it->value.isEmpty())
                    m_childrenByName.erase(it.node());
                return;
            }
        }
    }
}

void CObject::eraseTemplateEntriesOf(CObject* child) {
    // Tries the entry under the child's own name first, and checks its value because that name may
    // by now stand for another template.
    if (auto* n = m_templates.find(child->getAttr(CString("name")))) {
        if (n->value == child)
            m_templates.erase(n);
    }
    // Any other entry still naming the child would be left dangling.
    for (auto it = m_templates.begin(); !it.atEnd();) {
        // The iterator moves on before the node is erased; advancing from an erased node would
        // read freed memory.
        auto* node = it.node();
        it.next();
        if (node->value == child)
            m_templates.erase(node);
    }
}

// Takes the child out of the list, the name index and, if it has a template body, the templates.
// It neither deletes the child nor clears its m_parent. The hook runs first, while the child can
// still be found.
void CObject::removeChild(CObject* child) {
    beforeRemoveChild(child);
    for (int32_t i = 0; i < m_children.count(); ++i) {
        if (m_children[i] == child) {
            // Closing the gap by shifting keeps the remaining children in their order.
            for (int32_t j = i + 1; j < m_children.count(); ++j)
                m_children[j - 1] = m_children[j];
            m_children.setCount(m_children.count() - 1);
            break;
        }
    }
    removeFromNameIndex(child);
    if (child->templateBody())
        eraseTemplateEntriesOf(child);
}

void CObject::detach() {
    if (m_parent)
        m_parent->removeChild(this);
}

// Cuts the links by which others could still reach this object: its registrations at the notify
// server and its entries in the maps of bound objects. It must run before deletion, as those maps
// are keyed by raw pointers.
void CObject::release() {
    for (auto it = m_listenedObjects.begin(); !it.atEnd(); it.next()) {
        if (m_notifyServer) {
            for (auto ev = it->value.begin(); !ev.atEnd(); ev.next())
                m_notifyServer->removeListener(this, it->key, ev->key);
        }
        // The emptied event lists keep a second release from unregistering the same events again.
        it->value.clear();
    }
    // Bindings are recorded on both sides, so each side's map is used to erase this object from
    // the other's.
    for (auto it = m_boundSources.begin(); !it.atEnd(); it.next())
        it->key->m_listenerMap.erase(this);
    for (auto it = m_listenerMap.begin(); !it.atEnd(); it.next())
        it->key->m_boundSources.erase(this);
}

void CObject::releaseTree(CObject* object) {
    // Depth first with a stack of our own, so a tree of any depth is
    // released without deep recursion. Each object: release, then its
    // children as they were after that release, last to first, each
    // completely, then detach and delete.
    struct Frame {
        // The child list is a copy, because each finished child detaches itself from the parent's
        // real list. For a root with children A and B, B is released and deleted first, then A,
        // then the root.
        CObject* object;
        ChildList children;
        int32_t next; // index of the next child to release, counting down
    };
    std::vector<Frame> stack;
    auto enter = [&stack](CObject* o) {
        o->release();
        stack.push_back(Frame{o, o->m_children, o->m_children.count() - 1});
    };
    enter(object);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= 0) {
            CObject* child = top.children[top.next--];
            enter(child); // may move the frames: `top` is not used after this
            continue;
        }
        CObject* done = top.object;
        stack.pop_back();
        // Detaching comes before deletion because removeChild still reads the child's name and
        // template body, and the parent is still alive at this point.
        done->detach();
        delete done;
    }
}

// Starts with this object itself and goes up to the nearest bridge. When it returns null, both
// output parameters are left as they were.
CObject* CObject::findEventBridge(uint64_t& threadId, CObjectEventBridge*& bridge) {
    for (CObject* o = this; o; o = o->m_parent) {
        if (o->m_notAnEventBridge == 0) {
            threadId = o->m_bridgeThreadId;
            bridge = o->m_eventBridge;
            return o;
        }
    }
    return nullptr;
}

// Asks for this object to be released later, by its parent's handler, instead of deleting it here.
// The search starts at the parent, so a bridge of the object's own is not used. Without a parent
// or a bridge nothing happens.
void CObject::requestRelease() {
    CObject* parent = m_parent;
    if (!parent)
        return;
    uint64_t threadId = 0;
    CObjectEventBridge* bridge = nullptr;
    if (!parent->findEventBridge(threadId, bridge) || !bridge)
        return;
    CAttrList args;
    args.setText(CString("sender"), m_fullName);
    args.setText(CString("listener"), parent->m_fullName);
    args.setInt(CString("listener-id"), parent->m_listenerId);
    args.setText(CString("listener-proc"), CString("release-child-bridged"));
    // The holder takes the error list and frees it at the end of the scope; a failed post is not
    // reported to the caller.
    CErrorPtr error(bridge->postEvent(&args));
}

// Walks one segment at a time through the name indexes. "main.knob#2" looks up "main" slot 0 under
// the root, then "knob" slot 2 under that. The root's own name is not part of the path, and a
// missing segment gives null.
CObject* CObject::findByFullName(const CString& fullName) const {
    // Full names are dot paths of exact local names (base, or base#index)
    // from the root of the tree.
    CObject* current = m_root;
    int32_t start = 0;
    while (current) {
        int32_t dot = fullName.findChar('.', start);
        const CString segment = fullName.mid(start, dot < 0 ? -1 : dot - start);
        CString base;
        int32_t index = 0;
        splitLocalName(segment, base, index);
        auto* byIndex = current->m_childrenByName.find(base);
        auto* slot = byIndex ? byIndex->value.find(index) : nullptr;
        current = slot ? slot->value : nullptr;
        // No further dot means this was the last segment, so the result is final, found or not.
        if (dot < 0)
            return current;
        start = dot + 1;
    }
    return nullptr;
}

CError CObject::releaseChildBridged(CAttrList* args) {
    const CString& sender = args ? args->getText(CString("sender")) : CString::empty();
    if (sender.isEmpty())
        return nullptr;
    // The sender is a path, as a rule the full name of the object. A local
    // name with a negative index ("knob#-3") reads as a selector in a path,
    // so an object whose full name is exactly the sender comes first.
    const CString path(sender);
    CObject* target = findByFullName(path);
    if (!target)
        target = resolvePath(path);
    // The object may have gone before the queued request ran; that counts as done, not as an
    // error.
    if (!target)
        return nullptr;
    // Releasing this object or one above it would delete the object that is
    // running this handler.
    for (const CObject* o = this; o; o = o->m_parent)
        if (o == target)
            return nullptr;
    releaseTree(target);
    return nullptr;
}

// A strict test on whole segments: "main.knob" is below "main", but "mainframe" is not, as its
// character at position 4 is no dot. Equal names fail the length test, which also keeps the index
// within the text. An empty name stands for the root, so the answer is true.
bool CObject::isBelow(const CString& fullName) const {
    const int32_t n = fullName.length();
    if (n == 0)
        return true;
    if (m_fullName.length() <= n || m_fullName.at(n) != '.')
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (m_fullName.at(i) != fullName.at(i))
            return false;
    return true;
}

bool CObject::isSelfOrBelow(const CString& fullName) const {
    return fullName.isEmpty() || m_fullName.compare(fullName) == 0 || isBelow(fullName);
}

} // namespace brm
