// The plain expansion reference of Tests/Support/ExpansionReference.h for
// the references target, in a unit of its own: with BRM_FUZZ it is built
// without coverage feedback, since the oracle's branches say nothing about
// the code under test, and its whole rescans of texts up to the length
// limit, instrumented, made most of the target's time.
#include "Support/ExpansionReference.h"

namespace brm::fuzz {

bool referenceExpansion(CObject& object, const CString& name, const std::u16string& text, std::u16string& out)
{
    return test::referenceExpand(object, name, text, out);
}

} // namespace brm::fuzz
