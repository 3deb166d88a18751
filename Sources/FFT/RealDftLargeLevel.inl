// The level binding of the large-order engine for levels 0/1, 2 and 4, whose
// members have the same signatures under each level's own names: the engine's
// struct Level and the level's four realDftLarge* entry points (contract in
// FFT/RealDftLarge.h). Include only inside a level's namespace (outside any
// anonymous namespace), after defining
//   struct LevelConstants   in an anonymous namespace, with the four
//       constants of FFT/RealDftLargeEngine.inl (kLevel ... kCopyPieceBytes)
//   BRM_FFT_LEVEL_NAME(name)  a member's name at the level (name itself at
//       levels 0/1, name##_ssse3 at level 2, name##_sse41 at level 4)
// so each level compiles its own copy with its own flags. Level 5 (32-bit
// block strides) and level 3 (its own rows and columns) bind the engine
// themselves.
#ifndef BRM_FFT_LEVEL_NAME
#error "RealDftLargeLevel.inl belongs inside a level's large-engine file"
#endif

namespace {

struct Level : LevelConstants {
    static void bitReverseInPlace(double* data, int64_t n, const int32_t* table) {
        BRM_FFT_LEVEL_NAME(fftBitReverseInPlace)(data, n, table);
    }
    static void bitReverseCopy(const double* src, double* dst, int64_t n, const int32_t* table) {
        BRM_FFT_LEVEL_NAME(fftBitReverseCopy)(src, dst, n, table);
    }
    static void swapPairs(double* data, int64_t n, const int32_t* pairs) {
        BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairs)(data, n, pairs);
    }
    static void copyBytes(const void* src, void* dst, int32_t bytes) {
        BRM_FFT_LEVEL_NAME(copyComplex)(src, dst, bytes);
    }
    static void gather(const double* src, double* block, int64_t stride, int64_t rows, int32_t cols) {
        BRM_FFT_LEVEL_NAME(fftGatherBlock)(src, block, stride, rows, cols);
    }
    static void scatter(double* dst, const double* block, int64_t stride, int64_t rows, int32_t cols, int32_t mode) {
        BRM_FFT_LEVEL_NAME(fftScatterBlock)(dst, block, stride, rows, cols, mode);
    }
    static void radix8Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        BRM_FFT_LEVEL_NAME(fftRadix8PassForward)(b, same, span, groups, tw);
    }
    static void radix8Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        BRM_FFT_LEVEL_NAME(fftRadix8PassInverse)(b, same, span, groups, tw);
    }
    static void radix4Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        BRM_FFT_LEVEL_NAME(fftRadix4PassForward)(b, same, span, groups, tw);
    }
    static void radix4Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        BRM_FFT_LEVEL_NAME(fftRadix4PassInverse)(b, same, span, groups, tw);
    }
    static void blockForward(double* data, int64_t n, const double* tw, double* work, int32_t layout) {
        BRM_FFT_LEVEL_NAME(fftComplexBlockForward)(data, n, tw, work, layout);
    }
    static void blockInverse(double* data, int64_t n, const double* tw, double* work, int32_t layout) {
        BRM_FFT_LEVEL_NAME(fftComplexBlockInverse)(data, n, tw, work, layout);
    }
    static void scale(double factor, double* data, int32_t n) {
        BRM_FFT_LEVEL_NAME(realDftScaleInPlace)(factor, data, n);
    }
};

#define BRM_FFT_LARGE_ENGINE_LEVEL_FILE
#include "FFT/RealDftLargeEngine.inl"
#undef BRM_FFT_LARGE_ENGINE_LEVEL_FILE

} // namespace

void BRM_FFT_LEVEL_NAME(realDftLargeForward)(const RealDftSpec* spec, const double* src, double* dst, int32_t k,
                                             double* work) {
    largeTransform<false>(spec, src, dst, k, work);
}

void BRM_FFT_LEVEL_NAME(realDftLargeForwardStep)(const RealDftSpec* spec, double* block, int32_t k, int32_t depth,
                                                 double* work) {
    rowsThenColumns<false>(spec, block, k, depth, work);
}

void BRM_FFT_LEVEL_NAME(realDftLargeInverse)(const RealDftSpec* spec, const double* src, double* dst, int32_t k,
                                             double* work) {
    largeTransform<true>(spec, src, dst, k, work);
}

void BRM_FFT_LEVEL_NAME(realDftLargeInverseStep)(const RealDftSpec* spec, double* block, int32_t k, int32_t depth,
                                                 double* work) {
    rowsThenColumns<true>(spec, block, k, depth, work);
}
