#pragma once
// Compressed data blocks: the format of host state chunks, preset and bank
// files, application-data items and the embedded factory presets.
//
//   offset 0   u32  id: four ASCII characters in reading order ("aprs")
//   offset 4   u32  raw length: bytes after decompression
//   offset 8   u32  head check: Adler-32 of the 4 raw-length bytes
//   offset 12       zlib stream (RFC 1950, default level, 32 KiB window,
//                   header 78 9C) of exactly raw-length bytes
//
// All integers little-endian; the compressed length is not stored. Reading
// and writing are CInputStream::readCompressedData and
// COutputStream::writeCompressedData (CCompressedBlock.cpp).
//
// Raw lengths come from outside (hosts, files): a reader refuses one above
// kMaxCompressedRawBytes before anything is allocated, fills large blocks in
// growing pieces so a false length costs no more memory than the data
// present, and inflates to the end of the zlib stream, so its Adler-32
// trailer is always verified and surplus bytes are refused. A writer refuses
// a block its own reader would refuse.
#include <cstdint>

namespace brm {

/// The largest raw length a compressed data block may have (64 MiB).
inline constexpr uint32_t kMaxCompressedRawBytes = 64u << 20;

/// The u32 id whose little-endian bytes spell four characters in reading
/// order: compressedBlockId("abnk") is read from the bytes 61 62 6E 6B.
constexpr uint32_t compressedBlockId(const char (&chars)[5]) {
    return uint32_t(uint8_t(chars[0])) | uint32_t(uint8_t(chars[1])) << 8 | uint32_t(uint8_t(chars[2])) << 16 |
           uint32_t(uint8_t(chars[3])) << 24;
}

} // namespace brm
