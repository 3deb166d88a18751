#pragma once
// Helpers of the view-area tests: the areas an area list holds, and a graph
// emptied of every list.
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CViewArea.h"

#include <vector>

namespace brm::test {

using Areas = std::vector<CViewArea*>;

/// The areas of a list in its order; none for a null list.
inline Areas listed(const CAreaList* list) {
    Areas out;
    if (list != nullptr) {
        for (CViewArea* a : *list)
            out.push_back(a);
    }
    return out;
}

/// Empties every list of the graph.
inline void drain(CAreaGraph* g) {
    g->takeArrangeList().reset();
    g->takeRelayoutList().reset();
    g->takeRedrawList().reset();
    g->takePendingUpdateList().reset();
}

} // namespace brm::test
