#pragma once
// Set-up helpers of the benchmarks that build object trees: a set-up that
// cannot go on ends the program with what failed, since a benchmark of a
// half-built tree would time the wrong thing.
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Text/CString.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace brm::bench {

/// Writes `what` and the error's lines (the error is deleted) to standard
/// error and aborts.
[[noreturn]] inline void fail(const char* what, CError error = nullptr) {
    std::fprintf(stderr, "%s\n", what);
    CString text;
    if (errorListToText(std::move(error), text, true))
        std::fprintf(stderr, "%s\n", text.toUtf8().c_str());
    std::abort();
}

/// Makes a child of `parent` by tag with the given attributes. `lenient`: an
/// error after the object was attached is dropped (links that find nothing
/// in a small tree are reported and not needed).
inline CObject* make(CObject* parent, const char* tag, const std::string& name,
                     const std::vector<std::pair<const char*, std::string>>& attrs, bool lenient = false) {
    CAttrList attributes;
    for (const auto& a : attrs)
        attributes.setText(CString(a.first), CString(a.second.c_str()));
    CObject* made = nullptr;
    if (CError e = parent->createChild(made, CString(tag), CString(name.c_str()), false, nullptr, &attributes)) {
        if (!lenient || made == nullptr)
            fail(tag, std::move(e));
        e.drop();
    }
    return made;
}

/// Registers `tag` for `creator` once, under one plain class record shared by
/// the benchmarks' own tags.
inline void registerTag(const char* tag, CObjectCreator creator) {
    if (creatorRegistry().find(tag))
        return;
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CObject::registerEvents(r);
        return r;
    }();
    CObject::registerCreator(tag, creator, record).drop();
}

/// Adds a child of `parent` by tag and sets its attributes (errors of a
/// small benchmark tree are dropped: the benchmarks check what they built).
inline CObject* add(CObject* parent, const char* name, const char* tag,
                    std::initializer_list<std::pair<const char*, const char*>> attrs = {}) {
    CObject* child = nullptr;
    parent->addChild(child, tag, name, false).drop();
    for (const auto& [k, v] : attrs)
        child->setAttr(k, v, false).drop();
    return child;
}

/// Initialises `o` and its subtree as a document load does.
inline void build(CObject* o) {
    o->init().drop();
    o->createChildren().drop();
    for (int32_t i = 0; i < o->childCount(); ++i)
        build(o->child(i));
    o->initChilds().drop();
}

} // namespace brm::bench
