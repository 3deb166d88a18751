#pragma once
// Typed links by path from an owner object to another object of its tree.
//
// A CTarget<T*> keeps either the path of the linked object or the name of
// one of the owner's attributes whose text is that path, and resolves it,
// with a class test against T, on access. What a resolution found is kept
// against the process's tree generation (CObject::treeGeneration, which
// changes whenever any object joins or leaves a tree or is destroyed) and,
// in attribute mode, the path text it used: an access resolves again only
// when either changed, so a kept pointer never outlives its object. Whenever
// a resolution finds another object (as a pointer) than the last one,
// setTarget runs once and the change event, when set, runs on the
// change-event receiver (the owner unless another object was given).
//
// CTargetListened<T*> also relays named events: the owner listens to a set of
// events of whatever object the link points to now, and the listening moves
// with the link. Listening to "view-area-update" makes the new object run
// its "request-view-area-updates" handler at once (the name views register),
// so the owner receives the current layout without waiting for a change.
//
// Threads: a target is used by its owner on the owner's thread; it holds no
// lock (listening goes through the owner's notify server, which locks for
// itself).
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <type_traits>

namespace brm {

template <class P>
class CTarget;

template <class T>
class CTarget<T*> : public CCheckedObject {
public:
    CTarget() = default;
    virtual ~CTarget() = default;
    CTarget(const CTarget&) = delete;
    CTarget& operator=(const CTarget&) = delete;

    /// Attribute mode: `attribute` names the owner's attribute whose text is
    /// the path. The receiver is `receiver`, or the owner when null. The
    /// target starts unlinked.
    void init(CObject* owner, const CString& attribute, const CString& changeEvent = CString::empty(),
              CObject* receiver = nullptr) {
        setUp(owner, attribute, changeEvent, receiver, 1);
    }
    /// Path mode: `path` is resolved from the owner.
    void initPath(CObject* owner, const CString& path, const CString& changeEvent = CString::empty(),
                  CObject* receiver = nullptr) {
        setUp(owner, path, changeEvent, receiver, 0);
    }
    void setReportMissing(bool report) { m_reportMissing = report ? 1 : 0; }

    /// Resolves the link now; null when the path designates nothing or an
    /// object that is not a T. Runs setTarget when the result changed.
    T* getOrNull() {
        if (!m_owner) {
            reportNotFound(nullptr);
            return nullptr;
        }
        resolve();
        return m_target;
    }

    /// As getOrNull, and a null result is written to the debug log.
    T* get() {
        if (!m_owner)
            reportNotFound(nullptr);
        else
            resolve();
        if (m_target)
            return m_target;
        debugLog(CString("NULL pointer usage detected!"));
        if (m_owner)
            debugLog(line("Owner: ", m_owner->fullName()));
        debugLog(line("ObjectName: ", m_name));
        return nullptr;
    }

    /// The linked object has changed (already stored). Runs the
    /// change event on the receiver; its error is logged and dropped.
    virtual void setTarget(T* target) {
        (void)target;
        runChangeEvent();
    }

    /// Writes the not-found lines when reporting is on and nothing was
    /// found.
    void reportNotFound(T* result) {
        if (result || !m_reportMissing)
            return;
        debugLog(line(m_byAttribute ? "Target object not found by attribute: " : "Target object not found: ", m_name));
        if (!m_owner)
            return;
        if (m_byAttribute)
            debugLog(line("Attribute value: ", m_owner->getAttr(m_name)));
        debugLog(line("Owner: ", m_owner->fullName()));
    }

    CObject* owner() const { return m_owner; }
    CObject* receiver() const { return m_receiver; }
    const CString& name() const { return m_name; }
    const CString& changeEvent() const { return m_changeEvent; }
    bool byAttribute() const { return m_byAttribute != 0; }
    /// The object found by the last resolution (no resolution here).
    T* stored() const { return m_target; }

protected:
    void setUp(CObject* owner, const CString& name, const CString& changeEvent, CObject* receiver,
               uint8_t byAttribute) {
        m_owner = owner;
        m_name = name;
        m_changeEvent = changeEvent;
        m_receiver = receiver ? receiver : owner;
        m_byAttribute = byAttribute;
        m_target = nullptr;
        m_generation = 0;
    }

    /// Path, resolution with the class test, change detection and report
    /// (the owner is set). Nothing is walked while the tree generation and
    /// the path are those of the last resolution.
    void resolve() {
        // Read before the walk: a change made meanwhile (by setTarget, say)
        // makes the next access resolve again.
        const uint64_t generation = CObject::treeGeneration();
        const CString& path = m_byAttribute ? m_owner->getAttr(m_name) : m_name;
        if (generation != m_generation || (m_byAttribute && !(path == m_resolvedPath))) {
            if (m_byAttribute)
                m_resolvedPath = path;
            m_generation = generation;
            T* found = cast(m_owner->resolvePath(m_byAttribute ? m_resolvedPath : m_name));
            if (found != m_target) {
                m_target = found;
                setTarget(found);
            }
        }
        reportNotFound(m_target);
    }

    /// The next access resolves again.
    void forgetResolution() { m_generation = 0; }

    void runChangeEvent() {
        if (m_changeEvent.isEmpty() || !m_receiver)
            return;
        CErrorPtr error(m_receiver->runEventNoArgs(m_changeEvent));
    }

    static T* cast(CObject* object) {
        if constexpr (std::is_same_v<T, CObject>)
            return object;
        else
            return dynamic_cast<T*>(object);
    }

    /// A log line: the prefix and the text, in 8-bit characters (16-bit
    /// text keeps the low byte of each unit).
    static CString line(const char* prefix, const CString& text) {
        CString out(prefix);
        out.append(text);
        out.makeNarrow();
        return out;
    }

    CObject* m_owner = nullptr;
    CString m_changeEvent;
    CObject* m_receiver = nullptr;
    uint8_t m_byAttribute = 0;
    uint8_t m_reportMissing = 0;
    T* m_target = nullptr;
    CString m_name;
    // The tree generation of the last resolution (0: none yet) and, in
    // attribute mode, the path text it resolved.
    uint64_t m_generation = 0;
    CString m_resolvedPath;
};

template <class P>
class CTargetListened;

template <class T>
class CTargetListened<T*> : public CTarget<T*> {
    using Base = CTarget<T*>;

public:
    using ListenedEvents = COrderedMap<CString, CString>;

    CTargetListened() = default;
    /// Stops the current listening without running the change event.
    ~CTargetListened() override { unlistenAll(); }

    /// Adds (or replaces the handler of) one relayed event. A linked target
    /// is unlinked first (change event, unlistening) and then resolved
    /// again, so the new pair is listened to at once.
    void addListenedEvent(const CString& eventName, const CString& handlerName) {
        if (this->m_target) {
            this->m_target = nullptr;
            setTarget(nullptr);
        }
        this->forgetResolution();
        m_listenedEvents.getOrAdd(eventName)->value = handlerName;
        if (this->m_owner)
            this->resolve();
        else
            this->reportNotFound(nullptr);
    }

    /// Runs the change event, moves the listening from the old object to
    /// the new one (nothing more when it is null).
    void setTarget(T* target) override {
        this->runChangeEvent();
        unlistenAll();
        if (!target)
            return;
        m_currentName = target->fullName();
        for (auto it = m_listenedEvents.begin(); !it.atEnd(); ++it) {
            this->m_owner->listenObject(m_currentName, it->key, it->value);
            if (it->key == CString("view-area-update")) {
                CErrorPtr error(target->runEventNoArgs(CString("request-view-area-updates")));
            }
            m_relayed.add(new CString(it->key));
        }
    }

    const ListenedEvents& listenedEvents() const { return m_listenedEvents; }
    /// Full name of the object listened to now; empty when none.
    const CString& currentTargetName() const { return m_currentName; }
    /// Event names registered for the current object, in order.
    const CPtrArray<CString>& relayedEvents() const { return m_relayed; }

private:
    void unlistenAll() {
        if (this->m_owner) {
            for (int32_t i = 0; i < m_relayed.count(); ++i)
                this->m_owner->unlistenObject(m_currentName, *m_relayed[i]);
        }
        m_currentName = CString::empty();
        m_relayed.deleteAll();
    }

    ListenedEvents m_listenedEvents;
    CString m_currentName;
    CPtrArray<CString> m_relayed;
};

} // namespace brm
