#include "Audio/Kernels/CAudioEnv.h"

#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Clock.h"

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/CAudioEnv";
constexpr int32_t kLineInit = 31;

std::atomic<uint32_t> s_seedCounter{0};

} // namespace

CErrorList* CAudioEnv::init() {
    if (CErrorList* error = CObject::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    m_vizFps = attributes().getDouble("viz-fps");
    return nullptr;
}

bool CAudioEnv::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioEnv>, &CObject::registerEvents);
}

void CAudioEnv::startSeedCounter() { setSeedCounter(platform::tickCount()); }

void CAudioEnv::setSeedCounter(uint32_t value) { s_seedCounter.store(value, std::memory_order_relaxed); }

uint32_t CAudioEnv::nextSeed() { return s_seedCounter.fetch_add(1, std::memory_order_relaxed); }

} // namespace brm
