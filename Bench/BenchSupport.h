#pragma once
// Set-up helpers of the benchmarks that build object trees: a set-up that
// cannot go on ends the program with what failed, since a benchmark of a
// half-built tree would time the wrong thing.
#include "Core/CAttrList.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace brm::bench {

/// Writes `what` and the error's lines (the error is deleted) to standard
/// error and aborts.
[[noreturn]] inline void fail(const char* what, CErrorList* error = nullptr) {
    std::fprintf(stderr, "%s\n", what);
    CString text;
    if (errorListToText(error, text, true))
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
    if (CErrorList* e = parent->createChild(made, CString(tag), CString(name.c_str()), false, nullptr, &attributes)) {
        if (!lenient || made == nullptr)
            fail(tag, e);
        delete e;
    }
    return made;
}

} // namespace brm::bench
