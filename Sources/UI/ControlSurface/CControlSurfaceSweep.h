#pragma once
// CControlSurfaceSweep: the temporary sweep point of a control surface, a
// record embedded in the surface. A Ctrl+press on empty space adds a
// temporary point to the active layer once for every parameter group the
// sweep covers, with no undo entry; the release removes every copy again.
//
// The groups a sweep covers come from the value list named by
// "temp-point-audio-groups" (items "label;n" give group n - 1; only groups
// from 0 to below the interface client's group count are taken) and the
// group the active layer's count parameter shows. While the sweep runs, the
// unit label views named by "label-units-x" and "label-units-y" read "Hz"
// and "dB"; the end puts their titles back as they were, literally.
//
// Errors carry the source "Sources/UI/Controls/CControlSurfaceSweep".
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CControlSurfaceBase;
class CValueList;
class CView;

class CControlSurfaceSweep {
public:
    using PointRef = CControlSurfaceStructs::PointRef;

    CControlSurfaceSweep() = default;
    CControlSurfaceSweep(const CControlSurfaceSweep&) = delete;
    CControlSurfaceSweep& operator=(const CControlSurfaceSweep&) = delete;

    /// Binds the record to its surface and reads the surface's sweep
    /// attributes; called once by the surface's initChilds.
    CError init(CControlSurfaceBase* surface);
    /// Starts a sweep at the press position (view pixels).
    CError start(double x, double y);
    /// Ends the sweep: removes every temporary point.
    CError end();
    /// Fills `tempPointGroups`; part of start.
    void collectGroups();

    /// Plain bandwidth given to temporary points.
    double tempPointBw = 0.5;
    /// Filter mode given to temporary points; -1 none.
    int32_t tempPointFilterMode = -1;
    /// Layer named by "temp-point-layer-name".
    int32_t tempPointLayer = 0;
    /// Parameter group → the temporary point's copy in that group; not
    /// empty while the sweep holds temporary points.
    COrderedMap<int32_t, PointRef> tempPointElements;
    /// The temporary point in the group the active layer shows.
    PointRef tempPoint;
    /// The parameter groups of the current sweep, without repeats.
    CArray<int32_t, 8> tempPointGroups;
    /// The value list named by "temp-point-audio-groups"; found again by
    /// its full name (`tempPointAudioGroupsName`) before each use, so a list
    /// released meanwhile is never touched.
    CValueList* tempPointAudioGroups = nullptr;
    CString tempPointAudioGroupsName;
    /// `activeLayer` before the sweep (simple x-y mode only).
    int32_t savedActiveLayer = -1;
    CString savedUnitTitleX;
    CString savedUnitTitleY;
    CControlSurfaceBase* surface = nullptr;

private:
    /// Adds a position line of this record's source with the surface's name.
    CError trail(CError error, int32_t line) const;
    /// The views named by "label-units-x" and "label-units-y" (both required).
    CError findUnitLabels(CView*& labelX, CView*& labelY);
};

} // namespace brm
