#pragma once
// A small event-tree fixture shared by the notify-server, object-event and
// standard-bridge tests: an instance root with its notify server, listener
// objects whose class has tracing, failing and hook handlers, and a queue
// bridge that keeps what is posted to it until the test drains it.
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace eventtest {

using namespace brm;

inline std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

inline std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// What handlers did, in order ("<listener>:<handler>[:<sender>]").
inline std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

inline CError failure() { return makeError(nullptr, "Tests/Core/Listener", 7, CString::empty(), "@id handler failed"); }

// A listener: its class answers "h-args", "h-plain", "h-fail-args",
// "h-fail-plain" and "h-hook" (runs the object's hook with the arguments).
struct Listener : CObject {
    std::function<CError(Listener*, CAttrList*)> hook;

    static CError hArgs(CObject* o, CAttrList* args) {
        trace().push_back(text(o->fullName()) + ":h-args:" + text(args->getText("sender")));
        return nullptr;
    }
    static CError hPlain(CObject* o) {
        trace().push_back(text(o->fullName()) + ":h-plain");
        return nullptr;
    }
    static CError hFailArgs(CObject* o, CAttrList*) {
        trace().push_back(text(o->fullName()) + ":h-fail-args");
        return failure();
    }
    static CError hFailPlain(CObject* o) {
        trace().push_back(text(o->fullName()) + ":h-fail-plain");
        return failure();
    }
    static CError hHook(CObject* o, CAttrList* args) {
        trace().push_back(text(o->fullName()) + ":h-hook");
        auto* self = static_cast<Listener*>(o);
        return self->hook ? self->hook(self, args) : nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        auto set = [&](const char* name, CEventHandler plain, CEventHandlerWithArgs withArgs) {
            CEventHandlerEntry& e = record->eventHandlerAt(name);
            e.handler = plain;
            e.handlerWithArgs = withArgs;
            e.takesArguments = withArgs ? 1 : 0;
        };
        set("h-args", nullptr, &hArgs);
        set("h-plain", &hPlain, nullptr);
        set("h-fail-args", nullptr, &hFailArgs);
        set("h-fail-plain", &hFailPlain, nullptr);
        set("h-hook", nullptr, &hHook);
    }
};

// A queue bridge that keeps copies of what is posted; drain() hands them to
// the owner's onEvent in posting order, as the UI bridge does.
struct TestQueue : CObjectEventBridge {
    CObjectEventBridgeHandler* owner = nullptr;
    std::mutex lock;
    std::vector<CAttrList> posted;
    bool fail = false;

    CError postEvent(CAttrList* args) override {
        if (fail)
            return makeError(nullptr, "Tests/Core/TestQueue", 3, CString::empty(), "@id queue refused");
        std::lock_guard<std::mutex> g(lock);
        posted.push_back(*args);
        return nullptr;
    }
    // Delivers everything posted so far; returns the first error (others
    // are deleted).
    CError drain() {
        std::vector<CAttrList> batch;
        {
            std::lock_guard<std::mutex> g(lock);
            batch.swap(posted);
        }
        CError first = nullptr;
        for (CAttrList& args : batch) {
            CError e = owner->onEvent(&args);
            if (first)
                e.drop();
            else
                first = std::move(e);
        }
        return first;
    }
    size_t size() {
        std::lock_guard<std::mutex> g(lock);
        return posted.size();
    }
};

inline CObjectEventBridge* makeTestQueue(CObjectEventBridgeHandler* owner) {
    auto* q = new TestQueue();
    q->owner = owner;
    return q;
}

inline CObjectClassRecord* listenerRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        Listener::registerEvents(rec);
        return rec;
    }();
    return r;
}

inline CObjectClassRecord* bridgeRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CObject::registerEvents(rec);
        return rec;
    }();
    return r;
}

// The fixture: an instance root (with server) holding "ui" (a standard
// event bridge, made on the test thread) and "outside" (no bridge above).
class EventTree : public ::testing::Test {
protected:
    CObject* root = nullptr;
    CStdEventBridge* ui = nullptr;
    CObject* outside = nullptr;
    CDebugLogCollector log;

    void SetUp() override {
        trace().clear();
        CObject::registerBaseClassRecord();
        if (!creatorRegistry().find("test:listener")) {
            ASSERT_EQ(CObject::registerCreator("test:listener", &createObjectOf<Listener>, listenerRecord()), nullptr);
        }
        if (!creatorRegistry().find("test:std-event-bridge")) {
            ASSERT_EQ(CObject::registerCreator("test:std-event-bridge", &CStdEventBridge::create, bridgeRecord()),
                      nullptr);
        }
        if (!creatorRegistry().find("core:object")) {
            ASSERT_EQ(CObject::registerCreator("core:object", &CObject::create, bridgeRecord()), nullptr);
        }
        CStdEventBridge::setBridgeMaker(&makeTestQueue);
        setDebugLogSink(&log);
        root = new CObject();
        root->setUpRoot();
        root->setNotifyServer(new CNotifyServer());
        ui = static_cast<CStdEventBridge*>(add(root, "ui", "test:std-event-bridge"));
        outside = add(root, "outside", "core:object");
    }
    void TearDown() override {
        if (root)
            CObject::releaseTree(root);
        setDebugLogSink(nullptr);
        CStdEventBridge::setBridgeMaker(nullptr);
    }

    CObject* add(CObject* parent, const char* name, const char* tag = "test:listener") {
        CObject* child = nullptr;
        CError e = parent->addChild(child, tag, name, false);
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        return child;
    }
    Listener* listener(CObject* parent, const char* name) { return static_cast<Listener*>(add(parent, name)); }
    TestQueue& queue() { return *static_cast<TestQueue*>(ui->queue()); }
    CNotifyServer& server() { return *root->notifyServer(); }
};

} // namespace eventtest
