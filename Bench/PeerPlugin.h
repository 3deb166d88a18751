#pragma once
// The peer plug-in the benchmarks run beside ours: $BRM_BENCH_PEER_VST, else
// the stereo multiband compressor of Debian's lsp-plugins-vst.
#include <cstdlib>
#include <string>

namespace brm::bench {

inline std::string peerPluginPath() {
    const char* path = std::getenv("BRM_BENCH_PEER_VST");
    return path && *path ? path : "/usr/lib/vst/lsp-plugins/mb-compressor-stereo.so";
}

} // namespace brm::bench
