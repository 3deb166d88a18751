// The bit-reverse permutations of complex vectors for levels 0/1, 2, 4 and 5
// (contract in FFT/BitReverse/BitReverse.h): the level's seven entry points over
// FFT/BitReverse/BitReverseKernels.h. Include only inside a level's namespace, after
// FFT/BitReverse/BitReverseKernels.h and defining BRM_FFT_LEVEL_NAME(name), a member's
// name at the level (name itself at levels 0/1, name##_ssse3 at level 2,
// name##_sse41 at level 4, name##_avx at level 5), so each level compiles its
// own copy with its own flags. Level 3 permutes by pair tables and has its own.
#ifndef BRM_FFT_LEVEL_NAME
#error "BitReverseLevel.inl belongs inside a level's bit-reverse file"
#endif

void BRM_FFT_LEVEL_NAME(fftBitReverseInPlace)(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexDoubleMoves>(data, n, indexTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseCopy)(const double* source, double* destination, int64_t n,
                                           const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexDoubleMoves>(source, destination, n, indexTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairs)(double* data, int64_t n, const int32_t* pairTable) {
    bitReverseSwapPairs(data, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseInPlaceComplexFloat)(float* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexFloatMoves>(data, n, indexTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseCopyComplexFloat)(const float* source, float* destination, int64_t n,
                                                       const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexFloatMoves>(source, destination, n, indexTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseInPlaceDouble)(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<DoubleMoves>(data, n, indexTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseCopyDouble)(const double* source, double* destination, int64_t n,
                                                 const int32_t* indexTable) {
    bitReverseCopyIndexed<DoubleMoves>(source, destination, n, indexTable);
}
