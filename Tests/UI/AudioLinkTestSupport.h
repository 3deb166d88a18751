#pragma once
// Pieces the UI tests share to run an interface base with no host behind it.
#include "Audio/CAudioInterfaceBase.h"
#include "Core/CObject.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brm::test {

/// A host stand-in: 2 inputs and 2 outputs at 48 kHz, `groups` groups, never
/// processing, edits ignored.
class NullWrapper : public CAudioInterfaceWrapper {
public:
    explicit NullWrapper(uint32_t groups = 3) : m_groups(groups) {}
    uint32_t internalChannelCount() override { return 2; }
    uint32_t groupCount() override { return m_groups; }
    void ioChannelCounts(uint32_t& in, uint32_t& out, uint32_t& third) override {
        in = 2;
        out = 2;
        third = 0;
    }
    double sampleRate() override { return 48000.0; }
    bool isProcessing() override { return false; }
    void beginParamEdit(CAudioParam*, uint32_t, uint32_t) override {}
    void endParamEdit(CAudioParam*, uint32_t, uint32_t) override {}
    void importChannelLabels() override {}

private:
    uint32_t m_groups;
};

/// Registers `tag` once, with a class record filled by `registration`.
inline void registerWithRecord(const char* tag, CObjectCreator creator, CRegistrationFunction registration) {
    if (creatorRegistry().find(tag))
        return;
    auto* record = new CObjectClassRecord();
    registration(record);
    ASSERT_EQ(CObject::registerCreator(tag, creator, record), nullptr);
}

} // namespace brm::test
