#include "App/AppStartup.h"

#include "Core/Streams/CEmbeddedResource.h"

// The product's resource directory, generated from Gfx/ (brm_app only: the
// build tools that produce some of its resources link brm_app_core).
namespace brm {

namespace resources {
extern const CEmbeddedResource productResources[];
} // namespace resources

const CEmbeddedResource* productResources() { return resources::productResources; }

} // namespace brm
