#pragma once
// The records of the control surface ("ui:control-surface"): point
// references, point records, layer records, the derived drawing records
// (markers, segments, slider bars), pending relative moves and the rules
// that give added points their filter type. CControlSurfaceStructs itself
// has no fields: the surface derives from it only to have the record names
// in its scope.
//
// Coordinates: a point record's `x` and `y` are axis positions, 0 to 1
// inside the plot, 0 at the left or bottom edge (y grows upwards). Drawing
// records are in view pixels (from the view's top-left corner) or window
// pixels, as each field says.
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"
#include "Core/Text/CString.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace brm {

class CColorSwatch;
class CMinMax;
class CUIParam;

class CControlSurfaceStructs {
public:
    /// A point of the surface: layer index and point index in that layer.
    /// -1 in either part means none. A reference that is not none is used
    /// only after checking the layer index against the layer count and the
    /// point index against that layer's `pointCount`.
    struct PointRef {
        int32_t layer = -1;
        int32_t point = -1;

        bool isNone() const noexcept { return layer == -1 || point == -1; }
        bool operator==(const PointRef& other) const noexcept { return layer == other.layer && point == other.point; }
        bool operator<(const PointRef& other) const noexcept {
            return layer != other.layer ? layer < other.layer : point < other.point;
        }
        static PointRef none() noexcept { return PointRef{}; }
    };

    /// A point of a layer (in `LayerRecord::points`) and the layer's template
    /// for new points.
    struct PointRecord {
        /// Normalised bandwidth (first value of the bandwidth parameter's record).
        double bw = 0.0;
        /// Character code of the first point number ("base-point-num"); 49 is "1".
        int32_t numberBase = 49;
        /// Index of the point's colour in the layer's colour swatch.
        int32_t colorIndex = 0;
        /// Filter mode; it chooses the marker image, mode 3 draws a vertical line.
        int32_t filterMode = 0;
        /// The point's x (y) cannot be changed by dragging.
        bool isFixedX = false;
        bool isFixedY = false;
        /// Axis positions, 0 to 1.
        double x = 0.0;
        double y = 0.0;
    };

    /// The drawn marker of one point (rebuilt by every visuals rebuild).
    struct PointLabel {
        /// Centre in view pixels, clamped into the plot.
        double x = 0.0;
        double y = 0.0;
        /// Colour set of the marker: the swatch entry of the point's colour index.
        CString colorName;
        /// Window position at which the marker image is anchored.
        int32_t windowX = 0;
        int32_t windowY = 0;
        /// The point's filter mode is 3: a vertical line is drawn through it.
        uint8_t hasCurrentLine = 0;
        int32_t imageIndex = 0;
        /// Both axis positions lie strictly between -0.00001 and 1.00001.
        uint8_t isInside = 0;
        int32_t layer = -1;
        int32_t point = -1;
        /// x, y, width, height of the hit rectangle, view pixels.
        double hitRect[4] = {0.0, 0.0, 0.0, 0.0};
    };

    /// A drawn segment between two consecutive points.
    struct SegmentRecord {
        /// The resolved colour of colour slot 2 or 3 (owned by the view's
        /// colour table; valid until the table resolves again).
        const void* color = nullptr;
        PointRef first;
        PointRef second;
        /// The two end points, window pixels, unclamped: x0, y0, x1, y1.
        double ends[4] = {0.0, 0.0, 0.0, 0.0};
    };

    /// A slider track (slider mode).
    struct SliderBar {
        /// 100 for a vertical layer, 200 otherwise.
        int32_t imageBase = 0;
        /// Window position of the track's far-end cap.
        int32_t farX = 0;
        int32_t farY = 0;
        /// Draw slot that clips the track body (made on first use, kept).
        int32_t trackSlot = 0;
        /// Window position of the track's near-end cap and of its body.
        int32_t nearX = 0;
        int32_t nearY = 0;
    };

    /// A relative move not yet written to the parameters.
    struct PointMove {
        double dx = 0.0;
        double dy = 0.0;
        bool moveX = false;
        bool moveY = false;
        int32_t layer = -1;
        int32_t point = -1;
    };

    /// A rule for the filter type of added points, in hertz: the first rule
    /// whose range holds the frequency gives the type.
    struct AutoTypeRule {
        int32_t type = 0;
        int32_t low = 0;
        int32_t high = 0;
    };

    /// A point position (x, y), in whatever unit its use says.
    struct Position {
        double x = 0.0;
        double y = 0.0;
    };

    /// The last seen state of a slider-mode marker's point.
    struct PointState {
        double x = 0.0;
        double y = 0.0;
        PointRef point;
        bool highlighted = false;
        bool selected = false;
    };

    /// One layer of the surface (in the surface's `layers`).
    struct LayerRecord {
        CColorSwatch* colorSwatch = nullptr;
        /// Copied into every new point record of the layer.
        PointRecord pointTemplate;
        /// Full name of the layer's filter-mode value list.
        CString filterModeValueList;
        double freeformDrawingDistanceThreshold = 0.05;
        int32_t freeformDrawingPointCount = 60;
        bool isInactive = false;
        bool isDragSegments = false;
        bool isEditable = false;
        bool isFreeformDrawing = false;
        bool pointsHidden = false;
        bool isSorted = false;
        bool isVertical = false;
        bool isVisible = true;
        CString linkedLayer;
        double minDistance = -1.0;
        CMinMax* minMaxX = nullptr;
        CMinMax* minMaxY = nullptr;
        CMinMax* minMaxYAlt = nullptr;
        CString name;
        /// Number of points; point indices must be below it.
        int32_t pointCount = 0;
        /// Point indices in drawing and connection order.
        CArray<int32_t, 4> pointOrder;
        CUIParam* uiParamCount = nullptr;
        CUIParam* uiParamXy = nullptr;
        CUIParam* uiParamX = nullptr;
        CUIParam* uiParamY = nullptr;
        CUIParam* uiParamBw = nullptr;
        CUIParam* uiParamDyn = nullptr;
        CUIParam* uiParamFilterMode = nullptr;
        CUIParam* uiParamPrevFilterMode = nullptr;
        CUIParam* uiParamSel = nullptr;
        CUIParam* uiParamReset = nullptr;
        CUIParam* uiParamFreeformDrawing = nullptr;
        CUIParam* uiParamHidePoints = nullptr;
        /// The point records; may hold more records than `pointCount`
        /// (records are reused).
        CArray<PointRecord, 1> points;

        /// The point record of that index; below 0 gives null. An index at
        /// or past the record count first grows the records to index + 1,
        /// each new one a copy of `pointTemplate`.
        PointRecord* getPoint(int32_t index) {
            if (index < 0)
                return nullptr;
            while (points.count() <= index)
                points.add(pointTemplate);
            return &points[index];
        }
    };

    /// Nearest whole number, halves away from zero, saturated to the i32
    /// range; NaN gives 0. Every double-to-integer conversion of the
    /// surface goes through it.
    static int32_t roundToInt32(double value) noexcept {
        if (std::isnan(value))
            return 0;
        const double r = roundNearest(value);
        if (r >= double(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        if (r <= double(std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        return int32_t(r);
    }

    /// Two doubles count as equal when they differ by at most 2^-52.
    static constexpr double kEpsilon = 2.220446049250313e-16;
};

} // namespace brm
