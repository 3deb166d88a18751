#pragma once
// The common empty base of objects, streams and bridges. It carries nothing.

namespace brm {

class CCheckedObject {};

} // namespace brm
