#pragma once
// Helpers of the layout pass tests: a recording update handler, a fixture
// that builds small area trees at user-interface scale 1.0, and the text of
// error lists and debug-log lines.
#include "Core/Application/Application.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewAreaUpdateHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brm::test {

inline std::string narrow(const CString& s) {
    std::string out;
    for (int32_t k = 0; k < s.length(); ++k)
        out += char(s.at(k));
    return out;
}

/// The lines of an error list (none for null).
inline std::vector<std::string> errorLines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i)
        out.push_back(narrow(*list->at(i)));
    return out;
}

/// The first line of an error list (empty for null); deletes the list.
inline std::string firstErrorLine(CError list) {
    const std::vector<std::string> lines = errorLines(list);
    list.drop();
    return lines.empty() ? std::string() : lines.front();
}

inline std::vector<std::string> logLines(const CDebugLogCollector& log) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < log.count(); ++i)
        out.push_back(narrow(log.line(i)));
    return out;
}

/// "Sources/UI/CViewArea( n )".
inline std::string areaPosition(int line) { return "Sources/UI/CViewArea( " + std::to_string(line) + " )"; }

/// Sets the user-interface scale for one scope.
class ScopedUiScale {
public:
    explicit ScopedUiScale(double scale) : m_old(userInterfaceScale()) { setUserInterfaceScale(scale); }
    ~ScopedUiScale() { setUserInterfaceScale(m_old); }
    ScopedUiScale(const ScopedUiScale&) = delete;
    ScopedUiScale& operator=(const ScopedUiScale&) = delete;

private:
    double m_old;
};

/// One report a recorder received.
struct Report {
    CAreaRect total;
    CAreaRect clip;
};

/// Records every report and relayout call; optional actions run inside
/// them (their result is the handler's).
struct Recorder : CViewAreaUpdateHandler {
    std::string name;
    std::vector<Report> reports;
    int relayouts = 0;
    /// Shared log of the names of reported areas, in report order.
    std::vector<std::string>* order = nullptr;
    std::function<CError()> onUpdate;
    std::function<CError()> onRelayout;

    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override {
        reports.push_back({total, clip});
        if (order != nullptr)
            order->push_back(name);
        return onUpdate ? onUpdate() : nullptr;
    }
    CError handleViewAreaRelayout() override {
        ++relayouts;
        return onRelayout ? onRelayout() : nullptr;
    }
};

inline void expectRect(const CAreaRect& r, double x, double y, double width, double height) {
    EXPECT_NEAR(r.x, x, 1e-4);
    EXPECT_NEAR(r.y, y, 1e-4);
    EXPECT_NEAR(r.width, width, 1e-4);
    EXPECT_NEAR(r.height, height, 1e-4);
}

/// A tree of areas, each with its own recorder. The root is made in the
/// constructor; add() makes children. Areas go children first (the last
/// made first), the root last.
class AreaTree {
public:
    explicit AreaTree(bool scrollableRoot = false) {
        m_handlers.push_back(std::make_unique<Recorder>());
        m_handlers.back()->name = "root";
        m_handlers.back()->order = &order;
        m_root = new CViewArea(m_handlers.back().get(), nullptr, scrollableRoot);
        m_areas.push_back(m_root);
    }
    ~AreaTree() {
        for (auto it = m_areas.rbegin(); it != m_areas.rend(); ++it)
            delete *it;
    }
    AreaTree(const AreaTree&) = delete;
    AreaTree& operator=(const AreaTree&) = delete;

    CViewArea& root() const { return *m_root; }
    CAreaGraph* graph() const { return m_root->graph(); }

    CViewArea& add(CViewArea& parent, int32_t placement, const std::string& name = "", bool scrollable = false) {
        m_handlers.push_back(std::make_unique<Recorder>());
        Recorder* h = m_handlers.back().get();
        h->name = name;
        h->order = &order;
        auto* area = new CViewArea(h, &parent, scrollable);
        if (placement != CViewArea::kPlacementNone)
            area->setPlacement(placement);
        m_areas.push_back(area);
        return *area;
    }
    /// Destroys an area made by add() now (its view went away).
    void destroy(CViewArea* area) {
        for (auto& a : m_areas) {
            if (a == area) {
                delete a;
                a = nullptr;
                return;
            }
        }
    }
    Recorder& recorder(const CViewArea& area) const { return *static_cast<Recorder*>(area.handler()); }

    /// Sets a cell of an area as a constant.
    void set(CViewArea& area, int32_t cell, double value) const { graph()->setConstant(area.cellId(cell), value); }
    /// Position as constants, size through the pixel setters.
    void box(CViewArea& area, double x, double y, double width, double height) const {
        set(area, CViewArea::kX, x);
        set(area, CViewArea::kY, y);
        area.setWidth(width);
        area.setHeight(height);
    }
    float value(const CViewArea& area, int32_t cell) const { return area.value(cell); }

    std::vector<std::string> order;

private:
    ScopedUiScale m_scale{1.0};
    std::vector<std::unique_ptr<Recorder>> m_handlers;
    CViewArea* m_root = nullptr;
    std::vector<CViewArea*> m_areas;
};

} // namespace brm::test
