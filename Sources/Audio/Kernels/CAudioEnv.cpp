/*
 * Passes objects given up by one thread to a background job through a lock-free list, and hands
 * out seeds from one process-wide atomic counter. retire pushes an item, then raises the job's
 * flag; deleteRetired detaches the whole list and frees it. When retire returns false, the caller
 * still owns the item.
 */
#include "Audio/Kernels/CAudioEnv.h"

#include "Audio/Kernels/CBackgroundWorker.h"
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
    // strtoull alone would skip leading spaces and accept a sign, wrapping -1 to a huge value.
    if (given != nullptr && *given >= '0' && *given <= '9') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long seed = std::strtoull(given, &end, 10);
        // Trailing text (12x), overflow and values past 32 bits (4294967296) fall through to the
        // tick count.
        if (*end == 0 && errno == 0 && seed <= 0xFFFFFFFFull) {
            setSeedCounter(static_cast<uint32_t>(seed));
            return;
        }
    }
    setSeedCounter(platform::tickCount());
}

void CAudioEnv::setSeedCounter(uint32_t value) { s_seedCounter.store(value, std::memory_order_relaxed); }

uint32_t CAudioEnv::nextSeed() { return s_seedCounter.fetch_add(1, std::memory_order_relaxed); }

bool CAudioEnv::retire(CRetired* item) {
    CBackgroundJob* job = retireJob();
    if (job == nullptr || item == nullptr)
        return false;
    CRetired* head = m_retired.load(std::memory_order_relaxed);
    // A failed exchange reloads head, so the link is rewritten before each try.
    do
        item->nextRetired = head;
    while (!m_retired.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
    // Must follow the push: a run started earlier could find the list empty and leave the item
    // behind.
    job->request();
    return true;
}

void CAudioEnv::deleteRetired() {
    // The list is taken whole (no other taker competes for single items),
    // newest first: reversed, it is deleted in the order it was retired.
    CRetired* item = m_retired.exchange(nullptr, std::memory_order_acquire);
    CRetired* oldest = nullptr;
    while (item != nullptr) {
        // Saved before the link is overwritten; 3, 2, 1 becomes 1, 2, 3.
        CRetired* next = item->nextRetired;
        item->nextRetired = oldest;
        oldest = item;
        item = next;
    }
    while (oldest != nullptr) {
        CRetired* next = oldest->nextRetired;
        delete oldest;
        oldest = next;
    }
}

} // namespace brm
