// The plain expansion reference of Tests/Support/ExpansionReference.h for
// the references target, in a unit of its own: with BRM_FUZZ it is built
// without coverage feedback, since the oracle's branches say nothing about
// the code under test, and its whole rescans of texts up to the length
// limit, instrumented, made most of the target's time. The target keeps
// its own texts short, so the copies of the string helpers it instruments
// see little work.
#include "Support/ExpansionReference.h"

namespace brm::fuzz {

/// Whether the expansion of `text` (`replaced`, `out`) is the reference's.
/// The comparison is made here too: the long texts are handled only in
/// this unit.
bool expansionAgrees(CObject& object, const CString& name, const std::u16string& text, bool replaced,
                     const CString& out) {
    std::u16string expected;
    if (test::referenceExpand(object, name, text, expected) != replaced)
        return false;
    if (!replaced)
        return true;
    // Unit by unit over the raw storage: no copy of a text that may fill
    // the length limit.
    if (expected.size() != size_t(out.length()))
        return false;
    const char16_t* want = expected.data();
    if (out.isWide()) {
        const char16_t* units = out.wideData();
        for (size_t i = 0; i < expected.size(); ++i)
            if (units[i] != want[i])
                return false;
    } else {
        const unsigned char* units = out.narrowData();
        for (size_t i = 0; i < expected.size(); ++i)
            if (char16_t(units[i]) != want[i])
                return false;
    }
    return true;
}

} // namespace brm::fuzz
