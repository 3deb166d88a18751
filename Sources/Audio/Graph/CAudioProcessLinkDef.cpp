/*
 * Turns the attributes of a link element into typed fields that can be read without parsing text
 * again. Control starts in init, which runs the base class's init, requires both ends to be
 * present, passes each through parseEnd and then reads the state ids. The first failing step ends
 * init with an error that names the object, and success is a null error. provideFactory makes the
 * class creatable by its tag.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"

namespace brm {

namespace {

// Each failing step reports this path with its own number from below, so the numbers must stay
// distinct for errors to be told apart.
constexpr const char* kReportedPath = "Sources/Audio/CAudioProcessLinkDef";
constexpr int32_t kLineInit = 40;
constexpr int32_t kLineNoSrc = 44;
constexpr int32_t kLineNoDst = 47;
constexpr int32_t kLineSrcPort = 52;
constexpr int32_t kLineSrcName = 55;
constexpr int32_t kLineDstPort = 60;
constexpr int32_t kLineDstName = 63;
constexpr int32_t kLineState = 70;

} // namespace

// With "eq/3" the process is "eq" and the port 3; "eq" alone gives port 0. "eq/32" sets portError,
// while "/3" fails with portError false because only the name is empty.
bool CAudioProcessLinkDef::parseEnd(const CString& text, CString& process, int32_t& port, bool& portError) {
    const int32_t slash = text.findChar('/');
    port = 0;
    portError = false;
    if (slash >= 0) {
        bool ok = false;
        port = text.mid(slash + 1).toInt(-1, &ok);
        if (!ok || port < 0 || port > kMaxPort) {
            // The name is not assigned on this path, so the caller's string keeps what it held.
            port = -1;
            portError = true;
            return false;
        }
        process = text.mid(0, slash);
    } else {
        process = text;
    }
    return !process.isEmpty();
}

CError CAudioProcessLinkDef::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    const CString& src = getAttr("src");
    if (src.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoSrc, fullName(),
                         "@brmstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    // Checked before either end is parsed, so a missing "dst" fails with the source fields still
    // untouched.
    const CString& dst = getAttr("dst");
    if (dst.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoDst, fullName(),
                         "@brmstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
    bool portError = false;
    if (!parseEnd(src, m_srcProcess, m_srcPort, portError)) {
        if (portError)
            return makeError(nullptr, kReportedPath, kLineSrcPort, fullName(),
                             "@brmstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute "
                             "value '%1' specified.",
                             src);
        return makeError(nullptr, kReportedPath, kLineSrcName, fullName(),
                         "@brmstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute "
                         "value '%1' specified.",
                         src);
    }
    // The flag can be shared by both ends since parseEnd resets it on entry.
    if (!parseEnd(dst, m_dstProcess, m_dstPort, portError)) {
        if (portError)
            return makeError(nullptr, kReportedPath, kLineDstPort, fullName(),
                             "@brmstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute "
                             "value '%1' specified.",
                             dst);
        return makeError(nullptr, kReportedPath, kLineDstName, fullName(),
                         "@brmstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute "
                         "value '%1' specified.",
                         dst);
    }
    const CString& state = getAttr("state-id");
    bool ok = false;
    const int32_t stateId = state.toInt(-1, &ok);
    // Text that does not parse keeps the member's value, so only a parsed number such as -2 can
    // fail the check below.
    if (ok)
        m_stateId = stateId;
    if (m_stateId < -1)
        return makeError(nullptr, kReportedPath, kLineState, fullName(),
                         "@brmstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.",
                         state);
    // Emptied first so that a repeated init does not append to the old ids.
    m_bypassStateIds.setCount(0);
    CStringPtrArray items;
    getAttr("bypass-state-id").split(items, ' ', true);
    for (int32_t i = 0; i < items.count(); ++i) {
        const int32_t id = items[i]->toInt(-1, &ok);
        // Testing for a negative id before the cast keeps -1 from becoming a huge unsigned id; "3
        // x -1 7" yields 3 and 7.
        if (ok && id >= 0)
            m_bypassStateIds.add(uint32_t(id));
    }
    return nullptr;
}

bool CAudioProcessLinkDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioProcessLinkDef>, &CObject::registerEvents);
}

} // namespace brm
