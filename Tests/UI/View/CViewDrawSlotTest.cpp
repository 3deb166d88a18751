// Draw-slot sector coverage: the sector block and per-sector parts of a
// slot, clipping by the parent slot, the two-stage pixel rounding and
// rectangles that are not finite or lie far outside any window.
#include "UI/View/CViewDrawSlot.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace brm::c_view_draw_slot_test {
namespace {

// A comparable, printable copy of one slot part, so whole lists can be checked with a single
// EXPECT_EQ. x and y count from the corner of the part's own sector, not from the window.
struct Cell {
    int32_t x, y, width, height;
    bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cell& c) {
    return out << "(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height << ")";
}

// Reads columns × rows entries rather than cells.count(), because an empty slot keeps its old
// cells. With tileColumns 0 the result is empty whatever the storage still holds.
std::vector<Cell> cellsOf(const CViewDrawSlot& slot) {
    std::vector<Cell> out;
    for (int32_t i = 0; i < slot.tileColumns * slot.tileRows; ++i)
        out.push_back({slot.cells[i].x, slot.cells[i].y, slot.cells[i].width, slot.cells[i].height});
    return out;
}

TEST(DrawSlotSectors, SectorBlocksAndParts) {
    struct Case {
        const char* what;
        CAreaRect rect;
        // Sectors are 128 pixels square. An edge at 300 falls in column 2 (2 × 128 = 256) with 44
        // left over, and 520 falls in row 4 with 8 left over. The last sector is the one holding
        // the far edge itself, so a slot ending exactly on 128 also reaches column 1, with a part
        // of width 0.
        int32_t firstColumn, firstRow, columns, rows;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        {"inside one sector", {10, 10, 100, 100}, 0, 0, 1, 1, {{10, 10, 100, 100}}},
        {"across a column edge", {100, 0, 100, 20}, 0, 0, 2, 1, {{100, 0, 28, 20}, {0, 0, 72, 20}}},
        {"right edge on 128", {0, 0, 128, 20}, 0, 0, 2, 1, {{0, 0, 128, 20}, {0, 0, 0, 20}}},
        {"bottom edge on 256", {0, 130, 5, 126}, 0, 1, 1, 2, {{0, 2, 5, 126}, {0, 0, 5, 0}}},
        // Row by row: index 1 is column 1 of row 0, index 2 column 0 of row 1.
        {"four sectors",
         {100, 100, 100, 100},
         0,
         0,
         2,
         2,
         {{100, 100, 28, 28}, {0, 100, 72, 28}, {100, 0, 28, 72}, {0, 0, 72, 72}}},
        {"away from the origin", {300, 520, 10, 10}, 2, 4, 1, 1, {{44, 8, 10, 10}}},
        {"left of the window", {-50, 0, 100, 20}, 0, 0, 1, 1, {{0, 0, 50, 20}}},
        {"wholly left of the window", {-50, 0, 20, 20}, 0, 0, 1, 1, {{0, 0, 0, 20}}},
        // Two-stage rounding: 10.449 → 10.4 → 10, 10.45 → 10.5 → 11, 10.46 → 11.
        {"10.449", {10.449, 10.449, 50, 50}, 0, 0, 1, 1, {{10, 10, 50, 50}}},
        {"10.45", {10.45, 10.45, 50, 50}, 0, 0, 1, 1, {{11, 11, 50, 50}}},
        {"10.46", {10.46, 0, 0.5, 20}, 0, 0, 1, 1, {{11, 0, 0, 20}}},
        {"127.96 ends on 128", {0, 0, 127.96, 10}, 0, 0, 2, 1, {{0, 0, 128, 10}, {0, 0, 0, 10}}},
    };
    for (const Case& c : cases) {
        // A new slot for each case, since an empty update leaves older outputs in place and could
        // hide a wrong result.
        CViewDrawSlot slot;
        slot.rect = c.rect;
        slot.update();
        EXPECT_EQ(slot.firstColumn, c.firstColumn) << c.what;
        EXPECT_EQ(slot.firstRow, c.firstRow) << c.what;
        EXPECT_EQ(slot.tileColumns, c.columns) << c.what;
        EXPECT_EQ(slot.tileRows, c.rows) << c.what;
        EXPECT_EQ(cellsOf(slot), c.cells) << c.what;
        EXPECT_EQ(slot.cells.count(), c.columns * c.rows) << c.what;
    }
}

TEST(DrawSlotSectors, EmptySlotsCoverNothing) {
    CViewDrawSlot slot;
    // Runs from x 10 to 310, which touches columns 0, 1 and 2.
    slot.rect = {10, 10, 300, 20};
    slot.update();
    ASSERT_EQ(slot.tileColumns, 3);

    // Width 0: nothing covered, the other outputs keep their values.
    slot.rect = {10, 10, 0, 20};
    slot.update();
    // Only tileColumns says that the slot is empty. Rows and cells are left over from the previous
    // update, so callers must test the columns before using them.
    EXPECT_EQ(slot.tileColumns, 0);
    EXPECT_EQ(slot.tileRows, 1);
    EXPECT_EQ(slot.cells.count(), 3);

    slot.rect = {10, 10, 20, 0.000009};
    slot.update();
    EXPECT_EQ(slot.tileColumns, 0);

    // The smallest height that still counts as covering. Both edges round to 10, so the slot has
    // one sector but its part is 0 pixels high.
    slot.rect = {10, 10, 20, 0.00001};
    slot.update();
    EXPECT_EQ(slot.tileColumns, 1);
    EXPECT_EQ(cellsOf(slot), (std::vector<Cell>{{10, 10, 20, 0}}));
}

TEST(DrawSlotSectors, ParentClipsTheSlot) {
    CViewDrawSlot parent;
    parent.rect = {10, 10, 100, 100};
    // The parent has to be updated first, because a child is clipped by the parent's clippedRect,
    // which update() fills in.
    parent.update();
    CViewDrawSlot child;
    child.parent = &parent;

    child.rect = {0, 50, 300, 100};
    // Horizontally 0 … 300 is cut to 10 … 110, and vertically 50 … 150 is cut to 50 … 110, which
    // leaves 100 × 60 at (10, 50).
    child.update();
    EXPECT_EQ(child.clippedRect.x, 10);
    EXPECT_EQ(child.clippedRect.y, 50);
    EXPECT_EQ(child.clippedRect.width, 100);
    EXPECT_EQ(child.clippedRect.height, 60);
    EXPECT_EQ(cellsOf(child), (std::vector<Cell>{{10, 50, 100, 60}}));

    // Clipped by the parent's clipped rectangle, not its own.
    CViewDrawSlot grandChild;
    grandChild.parent = &child;
    grandChild.rect = {0, 0, 500, 500};
    grandChild.update();
    EXPECT_EQ(cellsOf(grandChild), (std::vector<Cell>{{10, 50, 100, 60}}));

    // Wholly outside the parent.
    child.rect = {200, 200, 20, 20};
    child.update();
    EXPECT_EQ(child.tileColumns, 0);

    // A parent that covers nothing clips everything away.
    parent.rect = {10, 10, 0, 100};
    // Set by hand because the parent is not updated again here, and the child reads this
    // rectangle.
    parent.clippedRect = {10, 10, 0, 100};
    child.rect = {20, 20, 20, 20};
    child.update();
    EXPECT_EQ(child.tileColumns, 0);
    EXPECT_EQ(child.clippedRect.width, 0);
    // A slot clipped away gets a zeroed rectangle and does not keep its own x of 20.
    EXPECT_EQ(child.clippedRect.x, 0);
}

TEST(DrawSlotSectors, NonFiniteAndFarEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last rectangle has finite members, but its right edge, 1e308 + 1e308, overflows to
    // infinity and must be refused like the others.
    for (const CAreaRect& rect :
         {CAreaRect{nan, 0, 10, 10}, CAreaRect{0, nan, 10, 10}, CAreaRect{0, 0, nan, 10}, CAreaRect{0, 0, 10, nan},
          CAreaRect{0, 0, inf, 10}, CAreaRect{-inf, 0, 10, 10}, CAreaRect{1e308, 0, 1e308, 10}}) {
        CViewDrawSlot slot;
        slot.rect = rect;
        slot.update();
        EXPECT_EQ(slot.tileColumns, 0) << rect.x << " " << rect.y << " " << rect.width << " " << rect.height;
        EXPECT_EQ(slot.clippedRect.width, 0);
        // A slot clipped by it covers nothing either.
        CViewDrawSlot child;
        child.parent = &slot;
        child.rect = {0, 0, 50, 50};
        child.update();
        EXPECT_EQ(child.tileColumns, 0);
    }

    // Far edges are held at 32767: at most 256 sector columns.
    CViewDrawSlot wide;
    wide.rect = {0, 0, 1e12, 20};
    wide.update();
    EXPECT_EQ(wide.firstColumn, 0);
    EXPECT_EQ(wide.tileColumns, 256);
    EXPECT_EQ(wide.tileRows, 1);
    EXPECT_EQ(wide.cells[0].width, 128);
    // 255 × 128 = 32640, so the last column holds only the 127 pixels up to 32767.
    EXPECT_EQ(wide.cells[255].width, 32767 - 255 * 128);

    CViewDrawSlot far;
    far.rect = {1e12, -1e12, 10, 10};
    far.update();
    EXPECT_EQ(far.firstColumn, 255);
    EXPECT_EQ(far.firstRow, 0);
    // Both x edges are held at 32767, which is 127 pixels into column 255, and both y edges at 0.
    // The slot still covers one sector, with an empty part.
    EXPECT_EQ(cellsOf(far), (std::vector<Cell>{{127, 0, 0, 0}}));
}

// Both growth steps fit twice the old capacity plus one: 2 → 5 and 5 → 11. The two first cells
// live inside the slot itself.
TEST(DrawSlotSectors, CellStorageGrowsFromTwoAndNeverShrinks) {
    CViewDrawSlot slot;
    EXPECT_EQ(slot.cells.capacity(), 2);
    slot.rect = {100, 0, 100, 20}; // two cells
    slot.update();
    EXPECT_TRUE(slot.cells.isInline());
    EXPECT_EQ(slot.cells.capacity(), 2);
    slot.rect = {0, 0, 300, 20}; // three cells: 2 → 5
    slot.update();
    EXPECT_EQ(slot.cells.capacity(), 5);
    slot.rect = {0, 0, 300, 300}; // nine cells: 5 → 11
    slot.update();
    EXPECT_EQ(slot.cells.capacity(), 11);
    slot.rect = {0, 0, 10, 10};
    slot.update();
    // The count follows the current coverage down to 1 while the capacity stays, so a slot that
    // shrinks and grows again within 11 cells needs no new storage.
    EXPECT_EQ(slot.cells.count(), 1);
    EXPECT_EQ(slot.cells.capacity(), 11);
}

} // namespace
} // namespace brm::c_view_draw_slot_test
