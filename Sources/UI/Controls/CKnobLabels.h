#pragma once
// CKnobLabels ("ui:knob-labels"): a picture that rings a knob with its scale
// values. The child value list "scale" gives the texts; one text view per
// value is made from the template named by "knob-labels-label-tag" (an
// overlay of 28 × 12 layout units, its title the value, centred), rebuilt
// on every "values-changed" of the list, and placed at each layout on a
// circle of radius 38 (× the UI scale) about the view's centre: value i of
// n at t = i / (n - 1) (one value: t = 0.5), angle (0.7 t + 0.15) 2π - π/2,
// left border (W - w) / 2 - r cos a and top border (H - h) / 2 - r sin a.
// The values cover 252° clockwise with the gap at the bottom.
//
// Without a resolvable "scale" no labels are built (old ones are released).
// A build that fails at label i keeps the i labels made and returns the
// error; no update is queued and the failed entries are never placed or
// released again.
//
// Errors: trail lines of "Sources/UI/Controls/CKnobLabels"; the message
// FailScaleLabels when a made label is no text view.
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CValueList.h"
#include "UI/Pictures/CPicture.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CTextView;
class CValueList;

class CKnobLabels : public CPicture {
public:
    static constexpr const char* kTag = "ui:knob-labels";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CKnobLabels";
    static constexpr const char* kFailScaleLabels =
        "@brmstr_CKnobLabels_initChilds_FailScaleLabels Unable to create scale labels.";
    /// Radius, width and height of the ring's labels in layout units. The
    /// width holds the widest knob-circle text of the editor's knobs
    /// ("10.0*", 26 pixels in the micro font at 100 %); neighbouring labels
    /// are 25 units apart across and 10 down near the top, so centred texts
    /// of that width still clear one another.
    static constexpr double kLabelRadius = 38.0;
    static constexpr double kLabelWidth = 28.0;
    static constexpr double kLabelHeight = 12.0;

    CKnobLabels();
    ~CKnobLabels() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the event "scale-values-change".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CView::initChilds, the pixel sizes, the scale link, the first build.
    CError initChilds() override;
    /// Releases the labels and builds one per value of the scale list.
    virtual CError onScaleValuesChange(CAttrList* args);
    /// The picture's handling, then the labels on their ring.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;

    const CArray<CTextView*, 4>& labels() const noexcept { return m_labels; }
    double labelRadius() const noexcept { return m_labelRadius; }
    double labelWidth() const noexcept { return m_labelWidth; }
    double labelHeight() const noexcept { return m_labelHeight; }
    CTargetListened<CValueList*>& scaleLink() noexcept { return m_scale; }

private:
    CError trail(CError error, int32_t line) const;

    CArray<CTextView*, 4> m_labels;
    double m_labelRadius = 0.0;
    double m_labelWidth = 0.0;
    double m_labelHeight = 0.0;
    CTargetListened<CValueList*> m_scale;
};

} // namespace brm
