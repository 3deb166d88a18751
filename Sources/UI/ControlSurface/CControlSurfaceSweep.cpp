/*
 * Runs a sweep: puts a temporary point into several parameter groups at once and takes every copy
 * out again at the end. init must run first, since it binds the surface and decides whether a
 * value list contributes groups. start then gathers the groups, adds one point per group and swaps
 * the unit titles; end works from the group-to-point map that start filled. That map is the shared
 * state the two halves depend on, together with the saved titles and, in simple x-y mode, the
 * saved active layer.
 */
#include "UI/ControlSurface/CControlSurfaceSweep.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Text/CErrorList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CView.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"

namespace brm {
namespace {

// The source name carried by the errors made here; it is a label and does not match the folder of
// the include paths above.
constexpr const char* kReportedPath = "Sources/UI/Controls/CControlSurfaceSweep";

// Each of these marks one call of trail, so the position in an error tells which step failed. They
// are fixed labels and do not follow the code when it moves.
constexpr int32_t kLineSweepFindAudioGroups = 32;
constexpr int32_t kLineSweepAddPoint = 106;
constexpr int32_t kLineSweepAddShownPoint = 112;
constexpr int32_t kLineSweepStartLabels = 124;
constexpr int32_t kLineSweepStartTitleX = 128;
constexpr int32_t kLineSweepStartTitleY = 130;
constexpr int32_t kLineSweepRemovePoint = 153;
constexpr int32_t kLineSweepEndLabels = 162;
constexpr int32_t kLineSweepEndTitleX = 165;
constexpr int32_t kLineSweepEndTitleY = 167;

bool contains(const CArray<int32_t, 8>& list, int32_t value) {
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i] == value)
            return true;
    return false;
}

} // namespace

// Wraps the given error with this position; before init has bound a surface the name is left
// empty.
CError CControlSurfaceSweep::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, surface ? surface->fullName() : CString::empty(),
                     CString::empty());
}

CError CControlSurfaceSweep::init(CControlSurfaceBase* owner) {
    surface = owner;
    tempPointFilterMode = surface->getIntAttr(CString("temp-point-filter-mode"));
    // With a mode of -1 the list is not looked up and its name stays empty, so collectGroups can
    // then yield only the group shown by the active layer.
    if (tempPointFilterMode != -1) {
        CValueList* list = nullptr;
        if (CError error = surface->findObjectByAttr(list, CString("temp-point-audio-groups"), true))
            return trail(std::move(error), kLineSweepFindAudioGroups);
        tempPointAudioGroups = list;
        tempPointAudioGroupsName = list->fullName();
    }
    const int32_t layer = surface->findLayerByName(surface->getAttr(CString("temp-point-layer-name")));
    // A name that matches no layer leaves the index at its previous value, 0 by default.
    if (layer >= 0)
        tempPointLayer = layer;
    return nullptr;
}

void CControlSurfaceSweep::collectGroups() {
    tempPointGroups.setCount(0);
    if (surface == nullptr)
        return;
    // The cast gives null when the path leads to no object or to one of another type, and the list
    // then adds no groups.
    if (!tempPointAudioGroupsName.isEmpty())
        tempPointAudioGroups = dynamic_cast<CValueList*>(surface->resolvePath(tempPointAudioGroupsName));
    if (tempPointAudioGroups != nullptr) {
        // The list is the audio side's text: only groups the plug-in has are
        // taken (an item that names none would put a temporary point into
        // the shown group, or into a group that does not exist).
        CAudioInterfaceClient* client = surface->interfaceClient().getOrNull();
        // Without a client the count is 0, so the check below rejects every list item.
        const int64_t groupCount = client ? int64_t(client->groupCount()) : 0;
        const CStringPtrArray& items = tempPointAudioGroups->values();
        const CString separator(";");
        for (int32_t i = 0; i < items.count(); ++i) {
            const CString& item = *items[i];
            // The last separator counts, so a label may itself contain one: "a;b;3" gives number 3
            // and group 2.
            const int32_t at = item.findLast(separator);
            if (at < 0)
                continue;
            int32_t number = 0;
            if (!item.mid(at + 1).toInt32(number))
                number = 0;
            // 64-bit, because subtracting 1 from the smallest 32-bit number would overflow. Text
            // that is no number became 0 and gives -1, which is skipped.
            const int64_t group = int64_t(number) - 1;
            if (group < 0 || group >= groupCount)
                continue;
            // A repeated group would get a second point whose reference replaces the first in the
            // map, and end would then remove only one of them.
            if (!contains(tempPointGroups, int32_t(group)))
                tempPointGroups.add(int32_t(group));
        }
    }
    const CControlSurfaceStructs::LayerRecord* layer = surface->layerAt(surface->activeLayer());
    if (layer != nullptr && layer->uiParamCount != nullptr && layer->uiParamCount->bridge() != nullptr) {
        const int32_t group = layer->uiParamCount->group();
        if (!contains(tempPointGroups, group))
            tempPointGroups.add(group);
    }
}

// Errors go back without a position; start and end each add their own, which shows which of them
// failed.
CError CControlSurfaceSweep::findUnitLabels(CView*& labelX, CView*& labelY) {
    if (CError error = surface->findObjectByAttr(labelX, CString("label-units-x"), true))
        return error;
    return surface->findObjectByAttr(labelY, CString("label-units-y"), true);
}

CError CControlSurfaceSweep::start(double x, double y) {
    if (surface == nullptr)
        return nullptr;
    // Must come before collectGroups and the activeLayer call below, so that both work on the
    // sweep's layer.
    if (surface->isSimpleXyParamMode()) {
        savedActiveLayer = surface->m_activeLayer;
        surface->m_activeLayer = tempPointLayer;
    }
    tempPointElements.clear();
    tempPoint = PointRef::none();

    collectGroups();
    const int32_t layer = surface->activeLayer();
    const int32_t shownGroup = surface->getLayerGroup(layer);
    bool hasShownGroup = false;
    for (int32_t i = 0; i < tempPointGroups.count(); ++i) {
        const int32_t group = tempPointGroups[i];
        if (group == shownGroup) {
            hasShownGroup = true;
            // Put off until the other groups are done, because only this copy becomes tempPoint
            // and the selection.
            continue;
        }
        if (CError error = surface->addPoint(layer, x, y, true, group))
            return trail(std::move(error), kLineSweepAddPoint);
        // addPoint can succeed without adding anything; such a group gets no entry, so end has
        // nothing to remove for it.
        if (!surface->lastAddedPoint().isNone())
            tempPointElements.getOrAdd(group)->value = surface->lastAddedPoint();
    }
    if (hasShownGroup) {
        if (CError error = surface->addPoint(layer, x, y, true, shownGroup))
            return trail(std::move(error), kLineSweepAddShownPoint);
        if (!surface->lastAddedPoint().isNone()) {
            tempPoint = surface->lastAddedPoint();
            tempPointElements.getOrAdd(shownGroup)->value = tempPoint;
            surface->clearSelection(true);
            surface->addToSelection(tempPoint);
        }
    }

    CView* labelX = nullptr;
    CView* labelY = nullptr;
    if (CError error = findUnitLabels(labelX, labelY))
        return trail(std::move(error), kLineSweepStartLabels);
    // Read before the titles are overwritten below, as end has no other source for them.
    savedUnitTitleX = labelX->getAttr(CString("title"));
    savedUnitTitleY = labelY->getAttr(CString("title"));
    if (CError error = labelX->setAttrLiteral(CString("title"), CString("Hz"), true))
        return trail(std::move(error), kLineSweepStartTitleX);
    if (CError error = labelY->setAttrLiteral(CString("title"), CString("dB"), true))
        return trail(std::move(error), kLineSweepStartTitleY);
    return nullptr;
}

CError CControlSurfaceSweep::end() {
    if (surface == nullptr)
        return nullptr;
    // Entries are dropped as their points go, so a failure leaves exactly
    // the ones not yet handled.
    CArray<int32_t, 8> groups;
    // The keys are copied first because the loop below erases entries from the map it would
    // otherwise be walking.
    for (auto it = tempPointElements.begin(); !it.atEnd(); it.next())
        groups.add(it->key);
    for (int32_t i = 0; i < groups.count(); ++i) {
        const int32_t group = groups[i];
        const PointRef ref = tempPointElements.find(group)->value;
        const CControlSurfaceStructs::LayerRecord* layer = surface->layerAt(ref.layer);
        if (layer == nullptr)
            continue;
        // The bandwidth has to be read before removePoint takes the point away; it is kept in
        // tempPointBw beyond this sweep.
        if (ref == tempPoint && layer->uiParamBw != nullptr && layer->uiParamBw->bridge() != nullptr) {
            double record[4] = {};
            tempPointBw = layer->uiParamBw->getPlainValue(record, ref.point, -1)[0];
        }
        if (CError error = surface->removePoint(ref, true, group))
            return trail(std::move(error), kLineSweepRemovePoint);
        tempPointElements.erase(group);
    }
    // Drops what the loop skipped: entries whose layer no longer exists.
    tempPointElements.clear();
    tempPoint = PointRef::none();

    CView* labelX = nullptr;
    CView* labelY = nullptr;
    if (CError error = findUnitLabels(labelX, labelY))
        return trail(std::move(error), kLineSweepEndLabels);
    // The saved titles go back as they were: text, never a reference.
    if (CError error = labelX->setAttrLiteral(CString("title"), savedUnitTitleX, true))
        return trail(std::move(error), kLineSweepEndTitleX);
    if (CError error = labelY->setAttrLiteral(CString("title"), savedUnitTitleY, true))
        return trail(std::move(error), kLineSweepEndTitleY);

    // The -1 check keeps an end without a saved layer from making -1 the active layer, and the
    // reset below lets each saved index be restored only once.
    if (surface->isSimpleXyParamMode() && savedActiveLayer >= 0) {
        surface->m_activeLayer = savedActiveLayer;
        savedActiveLayer = -1;
    }
    return nullptr;
}

} // namespace brm
