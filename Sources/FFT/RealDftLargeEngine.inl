// The large-order engine, written once for every level (contract in
// FFT/RealDftLarge.h). Include only inside a level's namespace and an
// anonymous namespace, after defining a struct Level with:
//   static constexpr int32_t kLevel;   row of largeSplitBits / kRealDftLevelParams
//   static constexpr int32_t kCopyThenPermuteFromK;  out of place below the
//       blocked threshold: from this k a plain copy, then the in-place
//       permutation (below it the permuting copy)
//   static constexpr int32_t kTiledCopyBelowK;  out of place from the blocked
//       threshold: below this k the tile-by-tile permuting copy, from it a
//       copy in pieces, then the in-place tiled permutation
//   static constexpr int64_t kCopyPieceBytes;
//   bitReverseInPlace, bitReverseCopy, swapPairs, copyBytes, gather, scatter,
//   radix8Forward / radix8Inverse, radix4Forward / radix4Inverse,
//   blockForward / blockInverse, scale
// with the signatures used below. Each level then compiles its own copy with
// its own flags. Addresses, offsets and piece counts are 64-bit; each copy is
// at most kCopyPieceBytes, a 32-bit count. A level with its own rows and
// column stage (level 3) defines BRM_FFT_LARGE_ENGINE_BIT_REVERSAL_ONLY and
// takes copyInPieces and bitReverseAll alone (no radix or block members).
#ifndef BRM_FFT_LARGE_ENGINE_LEVEL_FILE
#error "RealDftLargeEngine.inl belongs inside a level's large-engine file"
#endif

/// Copies n points from src to dst (disjoint) in pieces of the level's size.
inline void copyInPieces(const double* src, double* dst, int64_t n) {
    const int64_t bytes = 16 * n;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(src);
    uint8_t* to = reinterpret_cast<uint8_t*>(dst);
    for (int64_t offset = 0; offset < bytes; offset += Level::kCopyPieceBytes) {
        const int64_t piece = bytes - offset < Level::kCopyPieceBytes ? bytes - offset : Level::kCopyPieceBytes;
        Level::copyBytes(from + offset, to + offset, static_cast<int32_t>(piece));
    }
}

/// dst[p] = src[rev_k(p)] for all 2^k points.
inline void bitReverseAll(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    const RealDftLevelParams& p = kRealDftLevelParams[Level::kLevel];
    const int64_t n = int64_t(1) << k;
    const int32_t* table = spec->bitRevTable;
    if (k < p.blockedBitRevFromK) {
        if (src == dst) {
            Level::bitReverseInPlace(dst, n, table);
        } else if (k >= Level::kCopyThenPermuteFromK) {
            copyInPieces(src, dst, n);
            Level::bitReverseInPlace(dst, n, table);
        } else {
            Level::bitReverseCopy(src, dst, n, table);
        }
        return;
    }
    // Tiles: point (a, m, e) with a the top s bits (the row of tile m), e the
    // bottom s bits (the column) goes to (rev e, rev m, rev a). Tile m starts
    // at point m T; its partner rev(m) at table[m].
    const int32_t s = p.blockBits;
    const int64_t side = int64_t(1) << s;
    const int64_t tilePoints = side * side;
    const int64_t tiles = n >> (2 * s);
    const int64_t stride = n >> s;
    const int32_t* pairs = table + tiles;
    double* first = work;
    double* second = work + 2 * tilePoints;
    if (src != dst && k < Level::kTiledCopyBelowK) {
        for (int64_t m = 0; m < tiles; ++m) {
            Level::gather(src + 2 * int64_t(table[m]), first, stride, side, int32_t(side));
            Level::swapPairs(first, tilePoints, pairs);
            Level::scatter(dst + 2 * m * side, first, stride, side, int32_t(side), 0);
        }
        return;
    }
    if (src != dst)
        copyInPieces(src, dst, n);
    for (int64_t m = 0; m < tiles; ++m) {
        const int64_t at = m * side;
        const int64_t partner = table[m];
        if (partner < at)
            continue; // exchanged when m was the partner
        Level::gather(dst + 2 * at, first, stride, side, int32_t(side));
        Level::swapPairs(first, tilePoints, pairs);
        if (partner == at) {
            Level::scatter(dst + 2 * at, first, stride, side, int32_t(side), 0);
            continue;
        }
        Level::gather(dst + 2 * partner, second, stride, side, int32_t(side));
        Level::swapPairs(second, tilePoints, pairs);
        Level::scatter(dst + 2 * partner, first, stride, side, int32_t(side), 0);
        Level::scatter(dst + 2 * at, second, stride, side, int32_t(side), 0);
    }
}

#ifndef BRM_FFT_LARGE_ENGINE_BIT_REVERSAL_ONLY
/// Steps 2 and 3 on 2^k points in bit-reversed order at `depth`: the rows
/// (leaf transforms or deeper steps), then the column stage.
template <bool Inverse>
void rowsThenColumns(const RealDftSpec* spec, double* data, int32_t k, int32_t depth, double* work) {
    // A plan recurses at most to depth 2 (one pass table per depth); stated
    // so that inlining the recursion stops there.
    if (depth > 2)
        __builtin_unreachable();
    const RealDftLevelParams& p = kRealDftLevelParams[Level::kLevel];
    const int32_t splitBits = largeSplitBits[Level::kLevel][k];
    const int32_t r = k - splitBits;
    const int64_t rowLength = int64_t(1) << r;
    const int64_t rows = int64_t(1) << splitBits;
    const bool scaled = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    for (int64_t i = 0; i < rows; ++i) {
        double* row = data + 2 * i * rowLength;
        if (r > p.largestLeafOrder) {
            rowsThenColumns<Inverse>(spec, row, r, depth + 1, work);
            continue;
        }
        if constexpr (Inverse)
            Level::blockInverse(row, rowLength, spec->twiddleTable, work, 0);
        else
            Level::blockForward(row, rowLength, spec->twiddleTable, work, 0);
        if (scaled)
            Level::scale(spec->scaleFactor, row, static_cast<int32_t>(2 * rowLength));
    }

    const int32_t width = int32_t(1) << (largeBlockBits[Level::kLevel][k] - splitBits);
    const double* cursor = spec->passTables[depth];
    for (int64_t column = 0; column < rowLength; column += width) {
        Level::gather(data + 2 * column, work, rowLength, rows, width);
        int64_t span = width;
        int64_t groups = rows;
        int32_t done = 0;
        while (done < splitBits) {
            const int32_t left = splitBits - done;
            if (left == 2 || left == 4 || left == 6) {
                groups /= 4;
                if constexpr (Inverse)
                    Level::radix4Inverse(work, work, uint32_t(span), int32_t(groups), cursor);
                else
                    Level::radix4Forward(work, work, uint32_t(span), int32_t(groups), cursor);
                cursor += (groups == 1 ? 2 : 6) * span; // compact slice of the last pass
                span *= 4;
                done += 2;
            } else {
                groups /= 8;
                if constexpr (Inverse)
                    Level::radix8Inverse(work, work, uint32_t(span), int32_t(groups), cursor);
                else
                    Level::radix8Forward(work, work, uint32_t(span), int32_t(groups), cursor);
                cursor += 14 * span;
                span *= 8;
                done += 3;
            }
        }
        Level::scatter(data + 2 * column, work, rowLength, rows, width, depth == 0 ? 1 : 0);
    }
}

template <bool Inverse>
void largeTransform(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    bitReverseAll(spec, src, dst, k, work);
    rowsThenColumns<Inverse>(spec, dst, k, 0, work);
}
#endif // BRM_FFT_LARGE_ENGINE_BIT_REVERSAL_ONLY
