#include "UI/CViewArea.h"

#include <algorithm>
#include <cstring>

namespace brm {

CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool isScrollable)
    : m_alignmentH(0),
      m_alignmentV(0),
      m_graph(nullptr),
      m_clipRect{},
      m_isScrollable(isScrollable),
      m_inlineAlignmentH(0),
      m_inlineAlignmentV(0),
      m_isCompactWidthAuto(true),
      m_isCompactHeightAuto(true),
      m_isInlineVertical(false),
      m_isNewInlineRow(false),
      m_isInScroller(false),
      m_isForcedReport(false),
      m_isUpdatePending(false),
      m_isVisible(true),
      m_isVisibleInTree(true),
      m_matchArea(nullptr),
      m_minRatioX(0.0001),
      m_minRatioY(0.0001),
      m_handler(handler),
      m_parent(parent),
      m_placement(kPlacementNone),
      m_root(this),
      m_widthMode(kSizeNone),
      m_heightMode(kSizeNone),
      m_spreadBottom(0.0f),
      m_spreadLeft(0.0f),
      m_spreadRight(0.0f),
      m_spreadTop(0.0f),
      m_totalRect{},
      m_unclipLevel(0) {
    // 1. and 2. Start a tree, or join the parent's.
    if (parent == nullptr) {
        m_placement = kPlacementFull;
        m_graph = new CAreaGraph;
    } else {
        m_root = parent->m_root;
        m_graph = parent->m_graph;
        parent->m_children.add(this);
        m_graph->addToArrangeList(parent);
        m_isInScroller = parent->m_isInScroller;
        m_isVisibleInTree = parent->m_isVisibleInTree;
    }
    m_graph->addAreaRef();

    // 3. The cells, in index order; the scroll cells exist only when the
    //    area can scroll.
    for (int32_t i = 0; i < kScrollCellCount; ++i) {
        m_cellIds[i] = CAreaGraph::kNoCell;
        m_cellValues[i] = nullptr;
    }
    const int32_t n = cellCount();
    for (int32_t i = 0; i < n; ++i)
        m_cellIds[i] = m_graph->allocCell(this, &m_cellValues[i]);

    // 4. Constants; each moves a value, so the area lands on the
    //    pending-update list.
    m_graph->setConstant(m_cellIds[kMaxWidth], kDefaultMaxSize);
    m_graph->setConstant(m_cellIds[kMaxHeight], kDefaultMaxSize);
    if (m_isScrollable) {
        m_graph->setConstant(m_cellIds[kRatioX], std::max(m_minRatioX, 1.0));
        m_graph->setConstant(m_cellIds[kRatioY], std::max(m_minRatioY, 1.0));
    }
}

CViewArea::~CViewArea() {
    // 1. Out of every list of the graph.
    m_graph->removeFromLists(this);

    // 2. Out of the parent's children; the parent arranges them again.
    if (m_parent != nullptr) {
        CArray<CViewArea*, 4>& siblings = m_parent->m_children;
        const int32_t count = siblings.count();
        for (int32_t i = 0; i < count; ++i) {
            if (siblings[i] == this) {
                std::memmove(siblings.data() + i, siblings.data() + i + 1, size_t(count - i - 1) * sizeof(CViewArea*));
                siblings.setCount(count - 1);
                break;
            }
        }
        m_graph->addToArrangeList(m_parent);
    }

    // Children still here (their views outlive this one): they lose their
    // parent and each becomes the root of its own subtree, so nothing of
    // theirs points at this area any more.
    for (CViewArea* child : m_children) {
        child->m_parent = nullptr;
        child->adoptRoot(child);
    }
    m_children.setCount(0);

    // 3. and 4. The cells of the inline rows, then the area's own.
    freeInlineRows();
    const int32_t n = cellCount();
    for (int32_t i = 0; i < n; ++i)
        m_graph->freeCell(m_cellIds[i]);

    // 5. The last area of the tree (the root, when children go first) takes
    //    the graph with it.
    if (m_graph->dropAreaRef())
        delete m_graph;
    m_graph = nullptr;
    // 6. The rows, content formulas and children release their storage as
    //    members.
}

void CViewArea::freeInlineRows() {
    for (const InlineRow& row : m_inlineRows) {
        m_graph->freeCell(row.mainCell);
        m_graph->freeCell(row.crossCell);
    }
    m_inlineRows.setCount(0);
}

void CViewArea::adoptRoot(CViewArea* root) noexcept {
    m_root = root;
    for (CViewArea* child : m_children)
        child->adoptRoot(root);
}

void CViewArea::setVisible(bool visible) {
    if (m_parent == nullptr)
        return; // the root is always visible
    m_isVisible = visible;
    const bool inTree = m_parent->m_isVisibleInTree && visible;
    if (inTree == m_isVisibleInTree)
        return;
    m_isVisibleInTree = inTree;
    for (CViewArea* child : m_children)
        child->setVisibleInTree();
    m_graph->addToArrangeList(m_parent);
}

void CViewArea::setVisibleInTree() {
    const bool inTree = m_parent->m_isVisibleInTree ? m_isVisible : false;
    if (inTree == m_isVisibleInTree)
        return;
    m_isVisibleInTree = inTree;
    for (CViewArea* child : m_children)
        child->setVisibleInTree();
    m_graph->addToArrangeList(m_parent);
}

void CViewArea::queueUpdate(CAreaGraph* graph, CViewArea* area) {
    if (graph != nullptr)
        graph->addToPendingUpdateList(area);
}

void CViewArea::queueRelayout(CAreaGraph* graph, CViewArea* area) {
    if (graph != nullptr)
        graph->addToRelayoutList(area);
}

} // namespace brm
