/*
 * Draws a ruler beside another view, with hairlines at the scale's lines and a text label for each
 * tick. Changes to the range, the ruled view, the titles or the label settings only queue an area
 * update; handleViewAreaUpdate then does the work in one pass. That pass copies the range and the
 * ruled view's geometry into m_scale, lets it build lines and ticks, turns the lines into pixel
 * points and places the labels, while draw only puts images at the stored points. init has to run
 * before initChilds, which reads a flag set there. The label height measured in one pass sets the
 * thickness of a horizontal ruler in the next.
 */
#include "UI/Graphs/CRuler.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewHandlerEntries.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CRuler";
// Class record entries, in registration order.
constexpr int32_t kLineHandlerLabelFormat = 131;
constexpr int32_t kLineHandlerLabelShift = 132;
constexpr int32_t kLineHandlerLabelSize = 133;
constexpr int32_t kLineHandlerMinMax = 134;
constexpr int32_t kLineHandlerRulerStepping = 135;
constexpr int32_t kLineHandlerStepMajor = 136;
constexpr int32_t kLineHandlerStepMinor = 137;
constexpr int32_t kLineHandlerTitlesUpdate = 138;
constexpr int32_t kLineHandlerUpdateHint = 139;
constexpr int32_t kLineHandlerUpdateRuler = 140;
// Operations.
constexpr int32_t kLineInit = 210;
constexpr int32_t kLineInitChilds = 260;
constexpr int32_t kLineInitChildsHint = 284;
constexpr int32_t kLineInitChildsReady = 288;
constexpr int32_t kLineUpdateHint = 330;
constexpr int32_t kLineInitStepping = 372;
constexpr int32_t kLineUpdate = 420;
constexpr int32_t kLineUpdateLabels = 468;
constexpr int32_t kLineUpdateHairlinesEvent = 471;
constexpr int32_t kLineCreateLabel = 540;
constexpr int32_t kLineFailLabel = 547;
constexpr int32_t kLineLabelTitle = 575;

constexpr double kEps = CRulerScale::kEpsilon;

// Text alignments of the labels at the ruler's ends.
const CString kAlignLow("left");
const CString kAlignHigh("right");
const CString kAlignTop("top");
const CString kAlignBottom("bottom");

double rnd(double v) { return roundNearest(v); }

// A placement that fails this test gets neither hairlines nor labels: rebuildHairlines stops after
// clearing, and prepareLabelViews drops the ticks.
bool isSide(int32_t side) {
    return side == CViewArea::kPlacementTop || side == CViewArea::kPlacementBottom ||
           side == CViewArea::kPlacementLeft || side == CViewArea::kPlacementRight;
}

bool isVerticalSide(int32_t side) { return side == CViewArea::kPlacementLeft || side == CViewArea::kPlacementRight; }

/// A stepping part: an optional leading '-', digits, optionally one '.' or
/// ',' and more digits, at most 18 digits in all; anything else reads 0.0.
double steppingNumber(const CString& part) {
    int32_t digits = 0;
    for (int32_t i = 0; i < part.length(); ++i) {
        const uint32_t c = part.at(i);
        if (c >= '0' && c <= '9')
            ++digits;
    }
    double value = 0.0;
    // A part without digits, such as "-", or with more than 18 of them is turned down before it is
    // parsed. The result is 0.0 and not an error, so a bad number inside a well-formed pair does
    // not make initStepping fail.
    if (digits == 0 || digits > 18 || !parseDecimal(part, value) || !std::isfinite(value))
        return 0.0;
    return value;
}

} // namespace

CRuler::CRuler() { m_isVertical = false; }

CRuler::~CRuler() = default;

CObject* CRuler::create(CObjectClassRecord* record) { return createObjectOf<CRuler>(record); }

// Only the attributes listed here react to a later change. Others, such as "ruler-size",
// "line-count" and "label-font-height", are read once in init.
void CRuler::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    CView::registerEvents(record);
    addAttr(record, "label-format", &attr<CRuler, &CRuler::attrLabelFormat, kLineHandlerLabelFormat>);
    addAttr(record, "label-shift", &attr<CRuler, &CRuler::attrLabelShift, kLineHandlerLabelShift>);
    addAttr(record, "label-size", &attr<CRuler, &CRuler::attrLabelSize, kLineHandlerLabelSize>);
    addAttr(record, "min-max", &attr<CRuler, &CRuler::attrMinMax, kLineHandlerMinMax>);
    addAttr(record, "ruler-stepping", &attr<CRuler, &CRuler::initStepping, kLineHandlerRulerStepping>);
    addAttr(record, "step-major", &attr<CRuler, &CRuler::attrStepMajor, kLineHandlerStepMajor>);
    addAttr(record, "step-minor", &attr<CRuler, &CRuler::attrStepMinor, kLineHandlerStepMinor>);
    addEvent(record, "titles-update", &event<CRuler, &CRuler::onTitlesUpdate, kLineHandlerTitlesUpdate>);
    addEvent(record, "update-hint", &event<CRuler, &CRuler::onUpdateHint, kLineHandlerUpdateHint>);
    addEvent(record, "update-ruler", &event<CRuler, &CRuler::onUpdateRuler, kLineHandlerUpdateRuler>);
}

bool CRuler::provideCreator() { return CFactoryTable::provide(kTag, &CRuler::create, &CRuler::registerEvents); }

CError CRuler::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

int32_t CRuler::pixelRound(double v) {
    const double r = rnd(rnd(10.0 * v) * 0.1);
    if (!std::isfinite(r))
        return 0;
    return int32_t(std::clamp(r, -32767.0, 32767.0));
}

// --- Life cycle ---------------------------------------------------------------------------

CError CRuler::init() {
    if (CError error = CView::init())
        return trailLine(std::move(error), kLineInit);

    // Both links relay into "update-ruler", whose handler only queues an update. The getOrNull
    // results are dropped because the calls serve to resolve the links now; handleViewAreaUpdate
    // asks for the targets again in each pass and copes with null.
    m_minMaxLink.init(this, CString("min-max"), CString("update-ruler"));
    m_minMaxLink.addListenedEvent(CString("min-max-update"), CString("update-ruler"));
    m_minMaxLink.getOrNull();
    m_ruledView.init(this, CString("ruled-view"), CString("update-ruler"));
    m_ruledView.addListenedEvent(CString("view-area-update"), CString("update-ruler"));
    m_ruledView.getOrNull();

    // A setFixedExtent call made before init is undone here, so it has to come afterwards.
    m_isExtentFixed = false;
    m_isExportChannelsToHint = getBoolAttr(CString("is-export-channels-to-hint"));
    m_isHairlineInward = getBoolAttr(CString("is-hairline-inward"));
    m_isShowHairlines = getBoolAttr(CString("is-show-hairlines"));
    m_isShowLabels = getBoolAttr(CString("is-show-labels"));
    // Provisional: handleViewAreaUpdate replaces it with the orientation of the actual placement.
    m_isVertical = true;

    const double scale = userInterfaceScale();
    m_labelFontHeight = attributes().getDouble(CString("label-font-height"));
    m_labelShift = attributes().getDouble(CString("label-shift"));
    m_labelTag = getAttr(CString("label-tag"));
    m_labelAlign = CString(getAttr(CString("label-text-align")));
    m_rulerSize = attributes().getDouble(CString("ruler-size"));
    m_scale.isLabelsLinear = getBoolAttr(CString("is-labels-linear"));
    m_scale.isWaveform = getBoolAttr(CString("is-waveform"));
    // The label size is stored already multiplied by the interface scale, while the label shift,
    // font height and ruler size stay unscaled and are multiplied where they are used. A
    // "label-size" of 40 at scale 1.5 is kept as 60, which makes minStepPixels 72.
    m_scale.labelSize = rnd(attributes().getDouble(CString("label-size")) * scale);
    m_scale.lineCount = getIntAttr(CString("line-count"));
    m_scale.minStepPixels = 1.2 * m_scale.labelSize;
    return nullptr;
}

CError CRuler::initChilds() {
    if (CError error = CView::initChilds())
        return trailLine(std::move(error), kLineInitChilds);

    // The link to the titles is always bound, but with "is-ignore-titles-update" set it is neither
    // listened to nor resolved here, so changed titles queue no update through it.
    m_scale.titles.init(this, CString("titles"));
    if (!getBoolAttr(CString("is-ignore-titles-update"))) {
        m_scale.titles.addListenedEvent(CString("values-changed"), CString("titles-update"));
        m_scale.titles.getOrNull();
    }

    if (m_isExportChannelsToHint) {
        // The template is saved because onUpdateHint writes its result into the same "hint"
        // attribute. Reading the attribute again on the next change would find the filled-in text,
        // without the "%s" marks.
        m_hintTemplate = getAttr(CString("hint"));
        m_audioRoutingLabels.init(this, CString("audio-routing-labels"));
        m_audioRoutingLabels.setReportMissing(true);
        // onUpdateHint returns at once while this flag is false, which keeps an "update-hint"
        // event from using a link that was never bound. It must therefore be set before the link
        // can relay events and before the direct call below.
        m_isRoutingLinkSetUp = true;
        m_audioRoutingLabels.addListenedEvent(CString("values-changed"), CString("update-hint"));
        m_audioRoutingLabels.getOrNull();
        if (CError error = onUpdateHint())
            return trailLine(std::move(error), kLineInitChildsHint);
    }

    // Sent last, when the children and links are in place. An error from a listener makes the
    // whole step fail.
    if (CError error = notify(CString("ruler-ready")))
        return trailLine(std::move(error), kLineInitChildsReady);
    return nullptr;
}

// The slot is set to null and not removed, because a label's index must keep matching its tick's
// index. The remembered title is cleared too: the replacement label starts with "?", and a title
// still equal to the tick's text would stop updateLabels from writing it.
void CRuler::beforeRemoveChild(CObject* child) {
    for (int32_t i = 0; i < m_labelViews.count(); ++i) {
        if (static_cast<CObject*>(m_labelViews[i]) == child) {
            m_labelViews[i] = nullptr;
            if (i < m_labelTitles.count() && m_labelTitles[i])
                *m_labelTitles[i] = CString();
        }
    }
    CView::beforeRemoveChild(child);
}

// --- Handlers -----------------------------------------------------------------------------

void CRuler::queueRulerUpdate() {
    // Without an area nothing is queued, but the callers have stored their new values already, so
    // the next pass that does run uses them. The forced report is set before queueing since a new
    // format or range need not change the ruler's rectangle.
    CViewArea* node = area();
    if (!node)
        return;
    node->setForcedReport(true);
    CViewArea::queueUpdate(node->graph(), node);
}

// A difference of at most kEps counts as no change, so writing the same number again does not
// cause another pass.
void CRuler::storeNumber(double& field, double value) {
    if (std::fabs(value - field) <= kEps)
        return;
    field = value;
    queueRulerUpdate();
}

CError CRuler::attrLabelFormat(CAttrValue* value) {
    const CString text(value ? CAttr::getString(*value) : CString::empty());
    // A missing value counts as an empty format, and an unchanged format queues nothing.
    if (text == m_scale.labelFormat)
        return nullptr;
    m_scale.labelFormat = text;
    queueRulerUpdate();
    return nullptr;
}

CError CRuler::attrLabelShift(CAttrValue* value) {
    storeNumber(m_labelShift, value ? value->getDouble() : 0.0);
    return nullptr;
}

CError CRuler::attrLabelSize(CAttrValue* value) {
    // Scaled and rounded the same way as in init, so that the comparison in storeNumber is between
    // like values.
    const double size = rnd((value ? value->getDouble() : 0.0) * userInterfaceScale());
    storeNumber(m_scale.labelSize, std::isfinite(size) ? size : 0.0);
    return nullptr;
}

CError CRuler::attrStepMajor(CAttrValue* value) {
    storeNumber(m_scale.stepMajor, value ? value->getDouble() : 0.0);
    return nullptr;
}

CError CRuler::attrStepMinor(CAttrValue* value) {
    storeNumber(m_scale.stepMinor, value ? value->getDouble() : 0.0);
    return nullptr;
}

// The value is not read here, because the pass takes the range through m_minMaxLink, which is
// bound to the same attribute.
CError CRuler::attrMinMax(CAttrValue*) {
    queueRulerUpdate();
    return nullptr;
}

CError CRuler::onTitlesUpdate() {
    queueRulerUpdate();
    return nullptr;
}

CError CRuler::onUpdateRuler() {
    queueRulerUpdate();
    return nullptr;
}

// Replaces the whole list of step pairs. "1/5 10/50" gives two pairs, minor 1 with major 5 and
// minor 10 with major 50. A missing or empty value leaves the list empty.
CError CRuler::initStepping(CAttrValue* value) {
    m_scale.stepping.deleteAll();
    const CString text(value ? CAttr::getString(*value) : CString::empty());
    CStringPtrArray items;
    text.split(items, ' ', true);
    for (int32_t i = 0; i < items.count(); ++i) {
        CStringPtrArray parts;
        items[i]->split(parts, '/', true);
        // An item that does not split into exactly two parts ends the call with an error. The old
        // pairs are gone by then, the pairs before the bad item stay in the list, and no update is
        // queued.
        if (parts.count() != 2)
            return makeError(nullptr, kReportedPath, kLineInitStepping, fullName(), CString(kMessageBadRulerStepping));
        auto* pair = new CRulerStepPair();
        pair->minorStep = steppingNumber(*parts[0]);
        pair->majorStep = steppingNumber(*parts[1]);
        m_scale.stepping.add(pair);
    }
    queueRulerUpdate();
    return nullptr;
}

CError CRuler::onUpdateHint() {
    if (!m_isRoutingLinkSetUp)
        return nullptr;
    CValueList* list = m_audioRoutingLabels.getOrNull();
    if (!list)
        return nullptr;
    CString joined;
    const CStringPtrArray& values = list->values();
    // A null entry adds no text but keeps its separator, so "L", null, "R" joins to "L, , R". An
    // empty list, or one whose only entry is empty or null, ends up as "N/A".
    for (int32_t i = 0; i < values.count(); ++i) {
        if (i > 0)
            joined.append(CString(", "));
        if (values[i])
            joined.append(*values[i]);
    }
    if (joined.isEmpty())
        joined = "N/A";

    // Every "%s" of the template, left to right; the search goes on after the
    // inserted text, so a "%s" inside the list is kept.
    CString hint;
    const CString& source = m_hintTemplate;
    // `from` marks the end of the template text already copied. With "In: %s!" the mark is found
    // at 4, "In: " and the list are appended, `from` becomes 6, and the "!" follows after the
    // loop. A template without a mark is copied whole.
    int32_t from = 0;
    for (int32_t i = 0; i < source.length(); ++i) {
        if (source.at(i) == '%' && i + 1 < source.length() && source.at(i + 1) == 's') {
            hint.append(source.mid(from, i - from));
            hint.append(joined);
            from = i + 2;
            ++i;
        }
    }
    hint.append(source.mid(from));
    if (CError error = setAttrLiteral(CString("hint"), hint, true))
        return trailLine(std::move(error), kLineUpdateHint);
    return nullptr;
}

// --- What other views use --------------------------------------------------------------------

void CRuler::setFixedExtent() {
    // From now on handleViewAreaUpdate leaves the scale's start and end alone instead of deriving
    // them from the ruled view's size.
    m_isExtentFixed = true;
    queueRulerUpdate();
}

void CRuler::setLineCountUIParam(CUIParam* param) {
    // Keeps the parameter's name and not its pointer, so nothing dangles when the parameter goes
    // away. Null clears the name, and the lookup then falls back to "line-count-ui-param".
    m_lineCountParamName = param ? param->fullName() : CString();
    queueRulerUpdate();
}

// Tries the remembered name first and then the path in the attribute, and remembers the full name
// of what the attribute finds. An object of another type counts as not found because of the
// dynamic_cast.
CUIParam* CRuler::resolveLineCountUIParam() {
    CUIParam* param = nullptr;
    if (!m_lineCountParamName.isEmpty())
        param = dynamic_cast<CUIParam*>(resolvePath(m_lineCountParamName));
    if (!param) {
        const CString path(getAttr(CString("line-count-ui-param")));
        if (!path.isEmpty())
            param = dynamic_cast<CUIParam*>(resolvePath(path));
        if (param)
            m_lineCountParamName = param->fullName();
    }
    return param;
}

// Reports the hairlines of the last pass as fractions of the extent, so the result is empty until
// a pass has produced some. The values follow the order of the line classes and are not sorted by
// position.
void CRuler::getTickPositions(CArray<double, 4>& out) {
    out.setCount(0);
    const double span = m_scale.end - m_scale.start;
    // Written as a negated comparison so that a NaN span is turned away along with one shorter
    // than a pixel, before anything is divided by it.
    if (!(std::fabs(span) >= 1.0))
        return;
    // Hairlines are window pixels; the extent is measured from the ruled
    // view's origin, whoever set it.
    double offset = 0.0;
    if (CView* ruled = m_ruledView.getOrNull()) {
        if (const CViewArea* node = ruled->area())
            offset = m_isVertical ? node->totalRect().y : node->totalRect().x;
    }
    for (auto it = m_hairlines.begin(); !it.atEnd(); ++it) {
        const CArray<CRulerHairline, 4>& points = it->value;
        for (int32_t i = 0; i < points.count(); ++i) {
            const double c = double(m_isVertical ? points[i].y : points[i].x);
            // The two branches make the fraction grow from left or top whichever way the extent
            // runs. For a horizontal view 101 pixels wide at x 20, start is 100, end 0 and span
            // -100; a hairline at 45 gives -(45 - 0 - 20) / -100 = 0.25.
            out.add(span > 0.0 ? (c - m_scale.start - offset) / span : -(c - m_scale.end - offset) / span);
        }
    }
}

// --- Update ------------------------------------------------------------------------------------

CError CRuler::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return trailLine(std::move(error), kLineUpdate);

    // If the ruled view or either area is missing, the pass ends here and the previous hairlines
    // and labels remain as they were.
    CView* ruled = m_ruledView.getOrNull();
    if (!ruled || !ruled->area() || !area())
        return nullptr;
    // Without a range object the scale keeps the limits it was given last.
    if (CMinMax* range = m_minMaxLink.getOrNull()) {
        m_scale.isLog = range->isLog();
        m_scale.scalePower = range->scalePower();
        m_scale.min = range->minValue();
        m_scale.max = range->maxValue();
    }

    const int32_t side = area()->placement();
    m_isVertical = isVerticalSide(side);
    const double scale = userInterfaceScale();
    // A ruler along the top or bottom is at least as thick as its labels'
    // line (the font's ascent and descent at the scale, as the labels last
    // measured it) after the label shift, so their descenders are whole.
    if (m_isVertical)
        area()->setWidth(scale * m_rulerSize);
    else
        area()->setHeight(std::max(scale * m_rulerSize,
                                   m_labelLineHeight > 0.0 ? rnd(scale * m_labelShift) + m_labelLineHeight : 0.0));

    const CAreaRect t = ruled->area()->totalRect();
    const CAreaRect c = ruled->area()->clipRect();
    // Vertical extents run downwards from 0 and horizontal ones run backwards to 0: a height of
    // 200 gives 0 to 199, a width of 300 gives 299 to 0. The last pixel is the size minus 1.
    if (!m_isExtentFixed) {
        if (m_isVertical) {
            m_scale.start = 0.0;
            m_scale.end = t.height - 1.0;
        } else {
            m_scale.start = t.width - 1.0;
            m_scale.end = 0.0;
        }
    }
    // The visible part is measured from the ruled view's origin, like the scale's positions. With
    // t.y 100, c.y 130 and a clip height of 50 it runs from 30 to 80.
    if (m_isVertical) {
        m_scale.visibleFrom = c.y - t.y;
        m_scale.visibleTo = c.height + (c.y - t.y);
    } else {
        m_scale.visibleFrom = c.x - t.x;
        m_scale.visibleTo = c.width + (c.x - t.x);
    }

    // The UI parameter is looked up again at every update and not kept, so
    // the scale never holds one that has gone.
    m_scale.lineCountUiParam = resolveLineCountUIParam();
    m_scale.buildTicks(m_isVertical);
    m_scale.lineCountUiParam = nullptr;

    // Hairlines and labels both read what buildTicks has just produced, so neither can move ahead
    // of it.
    rebuildHairlines(side, c, t);
    if (CError error = updateLabels(side, c, t))
        return trailLine(std::move(error), kLineUpdateLabels);
    // Comes after the hairlines are rebuilt, so a listener that calls getTickPositions gets the
    // new ones. It is not sent when the labels fail.
    if (CError error = notify(CString("hairlines-update")))
        return trailLine(std::move(error), kLineUpdateHairlinesEvent);
    return nullptr;
}

void CRuler::rebuildHairlines(int32_t side, const CAreaRect& c, const CAreaRect& t) {
    m_hairlines.clear();
    if (!isSide(side))
        return;
    // The far edges are inclusive, hence the minus 1: a clip rectangle at x 10 with width 100
    // keeps hairlines from 10 to 109.
    const int32_t left = pixelRound(c.x), right = pixelRound(c.x + c.width) - 1;
    const int32_t top = pixelRound(c.y), bottom = pixelRound(c.y + c.height) - 1;
    for (auto it = m_scale.lines.begin(); !it.atEnd(); ++it) {
        const CArray<double, 4>& positions = it->value;
        for (int32_t i = 0; i < positions.count(); ++i) {
            const double p = positions[i];
            CRulerHairline point;
            bool kept = false;
            switch (side) {
            case CViewArea::kPlacementTop:
            case CViewArea::kPlacementBottom:
                // Along the ruler, a position counts from the origin `t` of the whole view, not
                // from the clip rectangle. Across it, the point sits on the clip edge that faces
                // the ruler, so hairlines stay at the visible border when the view is partly
                // hidden.
                point.x = pixelRound(p + t.x);
                point.y = side == CViewArea::kPlacementTop ? pixelRound(c.y) : pixelRound(c.y + c.height);
                kept = left <= point.x && point.x <= right;
                break;
            default:
                point.x = side == CViewArea::kPlacementLeft ? pixelRound(c.x) : pixelRound(c.x + c.width);
                point.y = pixelRound(p + t.y);
                kept = top <= point.y && point.y <= bottom;
                break;
            }
            // The entry for a line class is made only when a point is kept, so a map count above
            // zero means there is something to draw. updateLayout depends on this.
            if (kept)
                m_hairlines.getOrAdd(it->key)->value.add(point);
        }
    }
}

CError CRuler::createLabel(int32_t index) {
    // The attributes are handed over with the creation. Opacity 0 keeps the "?" placeholder from
    // showing until updateLabels has set the title and the box.
    CAttrList pending;
    pending.setInt(CString("element"), index);
    pending.setInt(CString("opacity"), 0);
    pending.setText(CString("title"), CString("?"));
    pending.setText(CString("tab-group"), CString(getAttr(CString("tab-group"))));
    if (m_isVertical)
        pending.setText(CString("text-alignment-v"), CString("center"));
    CObject* child = nullptr;
    if (CError error = createChild(child, m_labelTag, CString("label"), true, &pending)) {
        // A label that failed to set itself up does not stay; its slot is
        // made again at the next update.
        if (child)
            releaseTree(child);
        return trailLine(std::move(error), kLineCreateLabel);
    }
    // "label-tag" may name an object that is not a view. Such an object is released again and
    // reported as an error, so the slot stays null.
    CView* view = dynamic_cast<CView*>(child);
    if (!view) {
        if (child)
            releaseTree(child);
        return makeError(nullptr, kReportedPath, kLineFailLabel, fullName(), CString(kMessageFailLabel));
    }
    // The slot must exist already: prepareLabelViews enlarges the array before it calls this
    // method.
    m_labelViews[index] = view;
    return nullptr;
}

// Puts a label on the line nearest to its tick so that the text and its hairline agree. With lines
// at 10 and 20.4, a tick at 20 moves to 20.4. At equal distance the line met first wins, and with
// no line closer than 9999 the position is returned unchanged.
double CRuler::snapToLine(const CRulerScale& scale, double position) {
    double snapped = position;
    double best = 9999.0;
    for (auto it = scale.lines.begin(); !it.atEnd(); ++it)
        for (int32_t k = 0; k < it->value.count(); ++k) {
            const double distance = std::fabs(it->value[k] - position);
            if (distance < best) {
                best = distance;
                snapped = it->value[k];
            }
        }
    return snapped;
}

/// One label view per tick (none when labels are off or the side is not a
/// ruler side): views past the ticks are hidden, missing ones created.
CError CRuler::prepareLabelViews(int32_t side) {
    // Dropping the ticks makes n zero, so the loop below hides every label and the rest of the
    // pass has none to place.
    if (!m_isShowLabels || !isSide(side))
        m_scale.ticks.deleteAll();
    const int32_t n = m_scale.ticks.count();
    const int32_t m = m_labelViews.count();
    for (int32_t i = n; i < m; ++i)
        if (m_labelViews[i])
            m_labelViews[i]->setOpacity(0.0);
    // The arrays only grow. When five ticks become three, labels 3 and 4 stay as hidden views and
    // are used again once the count rises.
    if (m < n) {
        m_labelViews.setCount(n);
        while (m_labelTitles.count() < n)
            m_labelTitles.add(CString());
    }
    // Fills new slots as well as those emptied by beforeRemoveChild. The first failure ends the
    // pass, and the labels made so far are kept for the next one.
    for (int32_t i = 0; i < n; ++i)
        if (!m_labelViews[i])
            if (CError error = createLabel(i))
                return error;
    return nullptr;
}

/// The labels' line: the tallest text a label measured. A new line height
/// is kept and, on a horizontal side, queues the ruler's update.
double CRuler::measureLabelLine(int32_t side, int32_t n) {
    // Stays 0 when no label has a measured height yet, and the caller then falls back to the
    // ruler's own thickness.
    double lineHeight = 0.0;
    for (int32_t i = 0; i < n; ++i)
        if (m_labelViews[i] && m_labelViews[i]->area())
            if (const float* h = m_labelViews[i]->area()->cellValue(CViewArea::kCompactHeight))
                lineHeight = std::max(lineHeight, double(std::ceil(*h)));
    // The next pass uses the stored height to set the thickness of a horizontal ruler. The
    // queueing ends by itself: once a pass measures the same height within kEps, nothing more is
    // queued. A vertical ruler's width does not depend on it, so there the value is only stored.
    if (lineHeight > 0.0 && std::fabs(lineHeight - m_labelLineHeight) > kEps) {
        m_labelLineHeight = lineHeight;
        if (!isVerticalSide(side))
            queueRulerUpdate();
    }
    return lineHeight;
}

/// The box of the label at pixel `a` along the ruler on `side`: `size` long
/// along it and `thickness` across, outside the clip rectangle `c` by the
/// label shift (`scale`: the interface scale).
void CRuler::labelBox(int32_t side, int32_t a, double scale, double size, double thickness, const CAreaRect& c,
                      double& width, double& height, double& leftEdge, double& topEdge) const {
    // The box is centred on the pixel along the ruler: for size 50 at pixel 200 the half is 25 and
    // the box starts at 175.
    const double halfLabel = rnd(size * 0.5);
    switch (side) {
    case CViewArea::kPlacementTop:
        width = size;
        height = thickness;
        leftEdge = a - halfLabel;
        // Above the view the distance comes from the font height, not from the thickness: with
        // height 12, shift 2, scale 1.5 and the clip top at 100, the box starts at 100 - 21 = 79.
        // The left side uses the ruler size in the same place.
        topEdge = pixelRound(c.y) - rnd((m_labelFontHeight + m_labelShift) * scale);
        break;
    case CViewArea::kPlacementBottom:
        width = size;
        height = thickness;
        leftEdge = a - halfLabel;
        topEdge = pixelRound(c.y) + rnd(scale * m_labelShift + c.height);
        break;
    case CViewArea::kPlacementLeft:
        width = thickness;
        height = size;
        leftEdge = pixelRound(c.x) - rnd((m_rulerSize + m_labelShift) * scale);
        topEdge = a - halfLabel + 1.0;
        break;
    default:
        width = thickness;
        height = size;
        leftEdge = pixelRound(c.x) + rnd(scale * m_labelShift + c.width);
        topEdge = a - halfLabel + 1.0;
        break;
    }
}

/// Keeps a label inside the ruler's own area `own` along it: a label whose
/// box would reach past an end is moved inside and its text set against that
/// end (the ends' labels: "20", "20k"); across, the text is centred.
CError CRuler::alignLabelInside(CView* view, bool alongX, const CAreaRect& own, double width, double height,
                                double& leftEdge, double& topEdge) {
    static const CString kAlignCenter("center");
    const CString* alignName = alongX ? &m_labelAlign : &kAlignCenter;
    auto keepInside = [&](double& edge, double extent, double low, double high, const CString& lowAlign,
                          const CString& highAlign) {
        // On a ruler from 0 to 300 with labels 60 wide, a start of -12 becomes 0 with the low
        // alignment, and a start of 270 becomes 240 with the high one. The low end is tested
        // first, so a label that overhangs both ends is set against the low one.
        if (edge < low) {
            edge = rnd(low);
            alignName = &lowAlign;
        } else if (edge + extent > high) {
            edge = rnd(high - extent);
            alignName = &highAlign;
        }
    };
    if (alongX)
        keepInside(leftEdge, width, own.x, own.x + own.width, kAlignLow, kAlignHigh);
    else
        keepInside(topEdge, height, own.y, own.y + own.height, kAlignTop, kAlignBottom);
    const CString alignAttr(alongX ? "text-alignment" : "text-alignment-v");
    // The attribute is written only when it differs, which spares the label a change in each pass.
    if (!(CString(view->getAttr(alignAttr)) == *alignName))
        if (CError error = view->setAttr(alignAttr, *alignName, true))
            return makeError(std::move(error), kReportedPath, kLineLabelTitle, fullName(), CString::empty());
    return nullptr;
}

CError CRuler::updateLabels(int32_t side, const CAreaRect& c, const CAreaRect& t) {
    if (CError error = prepareLabelViews(side))
        return error;
    const int32_t n = m_scale.ticks.count();

    const double scale = userInterfaceScale();
    const double lineHeight = measureLabelLine(side, n);
    // Only horizontal rulers take the measured line into account, in step with the height that
    // handleViewAreaUpdate gives the ruler's area.
    const double thickness = std::max(scale * m_rulerSize, isVerticalSide(side) ? 0.0 : lineHeight);
    const double size = m_scale.labelSize;
    const bool alongX = side == CViewArea::kPlacementTop || side == CViewArea::kPlacementBottom;
    const int32_t lowEdge = alongX ? pixelRound(c.x) : pixelRound(c.y);
    const int32_t highEdge = alongX ? pixelRound(c.x + c.width) - 1 : pixelRound(c.y + c.height) - 1;
    const CAreaRect own = area()->totalRect();

    for (int32_t i = 0; i < n; ++i) {
        CView* view = m_labelViews[i];
        // prepareLabelViews has filled each slot, but handlers run by a title or an alignment set
        // in this loop may remove other labels, which empties their slots.
        if (!view)
            continue;
        const CRulerTick* tick = m_scale.ticks[i];

        const double p = snapToLine(m_scale, tick->position);

        const int32_t a = alongX ? pixelRound(p + t.x) : pixelRound(p + t.y);
        // A label whose line lies outside the visible part is hidden and skipped. It keeps its
        // slot and title, so it can return without being created again.
        if (a < lowEdge || a > highEdge) {
            view->setOpacity(0.0);
            continue;
        }

        // The remembered title avoids setting the attribute, and running its handlers, when the
        // text has not changed.
        if (!(*m_labelTitles[i] == tick->label)) {
            *m_labelTitles[i] = tick->label;
            if (CError error = view->setAttrLiteral(CString("title"), tick->label, true))
                return makeError(std::move(error), kReportedPath, kLineLabelTitle, fullName(), CString::empty());
            // The title's handlers may have taken the view away.
            if (m_labelViews[i] != view)
                continue;
        }

        double width = 0.0, height = 0.0, leftEdge = 0.0, topEdge = 0.0;
        labelBox(side, a, scale, size, thickness, c, width, height, leftEdge, topEdge);
        if (CError error = alignLabelInside(view, alongX, own, width, height, leftEdge, topEdge))
            return error;
        if (CViewArea* node = view->area()) {
            node->setWidth(width);
            node->setHeight(height);
            // Borders count from the ruler's own corner while the box is in window pixels, so the
            // origin is subtracted: a left edge of 175 in a ruler at x 20 gives 155.
            node->setOuterBorderLeft(leftEdge - own.x);
            node->setOuterBorderTop(topEdge - own.y);
        }
        // Shown only after the title, alignment and box are set, so a new label does not appear at
        // a wrong place or with its placeholder.
        view->setOpacity(1.0);
    }
    return nullptr;
}

// --- Drawing ------------------------------------------------------------------------------------

bool CRuler::updateLayout() { return m_isShowHairlines && m_hairlines.count() > 0; }

// Uses only the points stored by the last pass and computes no positions. Whether hairlines are
// wanted at all is tested in updateLayout and not here.
void CRuler::draw() {
    int32_t side = 0;
    switch (area() ? area()->placement() : 0) {
    case CViewArea::kPlacementBottom:
        side = 1;
        break;
    case CViewArea::kPlacementLeft:
        side = 2;
        break;
    case CViewArea::kPlacementRight:
        side = 3;
        break;
    default:
        side = 0;
        break;
    }
    // Eight images per line class: top, bottom, left, right, each inward
    // then outward.
    const int32_t form = m_isHairlineInward ? 0 : 1;
    for (auto it = m_hairlines.begin(); !it.atEnd(); ++it) {
        // Line class 2 on the left side, outward, gives 2 * 8 + 2 * 2 + 1 = 21. The product is
        // formed in 64 bits so that a large class cannot overflow, and an index that does not fit
        // the int32_t argument is skipped.
        const int64_t index = int64_t(it->key) * 8 + side * 2 + form;
        if (index < 0 || index > INT32_MAX)
            continue;
        const CArray<CRulerHairline, 4>& points = it->value;
        for (int32_t i = 0; i < points.count(); ++i)
            drawSetImage(int32_t(index), true, CViewPixelPoint{points[i].x, points[i].y}, 1, 1.0);
    }
}

} // namespace brm
