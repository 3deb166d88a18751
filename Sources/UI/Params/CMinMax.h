#pragma once
// "ui:min-max": publishes one value range, a minimum and a maximum, with two
// presentation settings ("is-log", "scale-power"), to the views that link to
// it by name (rulers, graphs, level meters, the control surface).
//
// The range comes from the attributes "min" and "max" (numbers, or
// references in braces that follow another object's attribute; text that is
// no number reads 0.0), or from two child UI parameters named "ui-param-min"
// and "ui-param-max" (direct mode of the update handler): while both are
// active the range is the number each one's display text shows for the
// normalised value of its element 0 (so it carries the display's rounding);
// while either is inactive it is 0.0 to 0.0. Both sources write the same two
// members; the last writer wins. With only one of the two UI parameters the
// range never follows them.
//
// A value within 2^-52 of the stored one changes nothing; any other change
// is stored and announced with "min-max-update" (no arguments). The range is
// published as it is: a minimum above the maximum, or equal bounds, is not
// swapped, clamped or widened, so the readers guard their divisions.
// "min-max-ready" is sent once, at the end of initChilds. The object only
// reads parameters.
//
// "is-log" (boolean) and "scale-power" (number, 0.0 when it is none) are
// read once by init.
//
// Errors: operations add a position line of "Sources/UI/CMinMax" with the
// full name; the class record's entries add one of
// "Sources/UI/Controls/../CMinMax" with neither message nor context. Errors
// met in an activity notice are written to the debug log and dropped.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CAxisMapping.h"

#include <cstdint>

namespace brm {

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:min-max";
    /// Differences up to this are no change (2^-52).
    static constexpr double kEpsilon = 2.220446049250313e-16;

    /// Range 0.0 to 0.0, no UI parameters, both inactive.
    CMinMax() = default;
    /// The update-handler base, then the object core; the UI parameters are
    /// not owned.
    ~CMinMax() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then the attributes
    /// "max" and "min".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------

    /// CObject::init, then "is-log" and "scale-power".
    CError init() override;
    /// CObject::initChilds, then "min-max-ready".
    CError initChilds() override;
    /// Forgets a UI parameter that is being removed.
    void beforeRemoveChild(CObject* child) override;

    // --- Handlers (slots 11 and 12) ------------------------------------------------

    virtual CError attrMin(CAttrValue* value);
    virtual CError attrMax(CAttrValue* value);

    // --- Update handler ------------------------------------------------------------

    /// "ui-param-min" / "ui-param-max" become the linked UI parameters;
    /// other names are ignored.
    void onRegisterUIParam(CUIParam* param) override;
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    /// Any change of either UI parameter recomputes the range.
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    /// Recomputes the range from the two UI parameters (nothing unless both
    /// are linked).
    CError updateFromUIParams();

    // --- What readers read ---------------------------------------------------------

    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    bool isLog() const { return m_isLog; }
    double scalePower() const { return m_scalePower; }
    /// The range with its presentation settings, as an axis mapping.
    CAxisMapping axis() const { return CAxisMapping{m_isLog, m_min, m_max, m_scalePower}; }
    bool isMinActive() const { return m_minActive; }
    bool isMaxActive() const { return m_maxActive; }
    CUIParam* minUIParam() const { return m_minParam; }
    CUIParam* maxUIParam() const { return m_maxParam; }

private:
    static CError entryMin(CObject* object, CAttrValue* value);
    static CError entryMax(CObject* object, CAttrValue* value);

    CError trailLine(CError error, int32_t line) const;
    // Stores one bound when it changed by more than the epsilon and
    // announces it.
    CError storeBound(double& bound, double value, int32_t line);
    void setActivity(CUIParam* param, bool active);

    bool m_isLog = false;
    bool m_minActive = false;
    bool m_maxActive = false;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_scalePower = 0.0;
    CUIParam* m_minParam = nullptr;
    CUIParam* m_maxParam = nullptr;
};

} // namespace brm
