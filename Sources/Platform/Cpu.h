#pragma once
// Processor identification (cpuid / xgetbv) behind a replaceable provider, so
// tests can pose as any processor without running on it.
#include <cstdint>

namespace brm::platform {

/// The four registers one cpuid leaf answers with.
struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

/// Source of cpuid and xgetbv answers. Implementations must be callable from
/// any thread.
class CpuProvider {
public:
    virtual ~CpuProvider() = default;
    /// cpuid with eax = leaf, ecx = subleaf.
    virtual CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) const = 0;
    /// xgetbv with ecx = index; only called when cpuid reports OSXSAVE.
    virtual uint64_t xgetbv(uint32_t index) const = 0;
};

/// The provider that runs the real instructions.
const CpuProvider& nativeCpu();

/// The provider in force (native unless a test installed another). Any thread.
const CpuProvider& cpu();

/// Installs a provider (tests only); nullptr restores the native one. The
/// provider must outlive its installation.
void setCpuProvider(const CpuProvider* provider);

} // namespace brm::platform
