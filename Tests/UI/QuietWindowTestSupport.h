#pragma once
// "test:quiet-window": a window object that leaves "content-ready" alone, for
// tests that open, size and place their window by hand and must not get a
// native window of the show step's making.
#include "Core/Objects/CObject.h"
#include "UI/Window/CWindowRenderer.h"

namespace brm::test {

struct QuietWindow : CWindowRenderer {
    CError onContentReady() override { return nullptr; }
};

inline CObjectClassRecord* quietWindowRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CWindowRenderer::registerEvents(r);
        return r;
    }();
    return record;
}

/// Installs the tag; null on success.
inline CError registerQuietWindow() {
    return CObject::registerCreator("test:quiet-window", &createObjectOf<QuietWindow>, quietWindowRecord());
}

} // namespace brm::test
