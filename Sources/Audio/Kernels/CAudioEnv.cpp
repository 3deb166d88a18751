#include "Audio/Kernels/CAudioEnv.h"

#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Clock.h"

#include <cerrno>
#include <cstdlib>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioEnv";
constexpr int32_t kLineInit = 31;

std::atomic<uint32_t> s_seedCounter{0};

} // namespace

CError CAudioEnv::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_vizFps = attributes().getDouble("viz-fps");
    return nullptr;
}

bool CAudioEnv::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioEnv>, &CObject::registerEvents);
}

void CAudioEnv::startSeedCounter() {
    const char* given = std::getenv("BRM_DENORMAL_SEED");
    if (given != nullptr && *given >= '0' && *given <= '9') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long seed = std::strtoull(given, &end, 10);
        if (*end == 0 && errno == 0 && seed <= 0xFFFFFFFFull) {
            setSeedCounter(static_cast<uint32_t>(seed));
            return;
        }
    }
    setSeedCounter(platform::tickCount());
}

void CAudioEnv::setSeedCounter(uint32_t value) { s_seedCounter.store(value, std::memory_order_relaxed); }

uint32_t CAudioEnv::nextSeed() { return s_seedCounter.fetch_add(1, std::memory_order_relaxed); }

} // namespace brm
