#pragma once
// Internal helper of the view-area sources: appends formula codes to a
// CAreaFormula, a cell as code 13 and its id, a constant as code 0 and its
// index in the graph's constant table.
#include "UI/Area/CAreaGraph.h"

#include <cstdint>

namespace brm {

class CAreaFormulaCodes {
public:
    CAreaFormulaCodes(CAreaGraph& graph, CAreaFormula& formula) : m_graph(graph), m_formula(formula) {}

    CAreaFormulaCodes& cell(int32_t id) {
        m_formula.append(kCodePushCell);
        m_formula.append(uint16_t(id));
        return *this;
    }
    CAreaFormulaCodes& constant(double value) {
        m_formula.append(kCodePushConstant);
        m_formula.append(m_graph.internConstant(float(value)));
        return *this;
    }
    CAreaFormulaCodes& op(uint16_t code) {
        m_formula.append(code);
        return *this;
    }
    /// Appends every code of another formula.
    CAreaFormulaCodes& formula(const CAreaFormula& other) {
        m_formula.appendFormula(other);
        return *this;
    }

private:
    CAreaGraph& m_graph;
    CAreaFormula& m_formula;
};

} // namespace brm
