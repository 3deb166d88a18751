#pragma once
// Rate change by two: nothing but inserting and dropping samples (the
// low-pass filters around them are ops of their own, such as the half-band
// kernels).
//
//   ZEPTA_interp2   out[2k] = 2·in[k], out[2k + 1] = 0 for k < length (the
//                   output holds 2·length samples). Runs from the last input
//                   sample down, so the output may start at the input.
//   ZEPTA_decim2    out[k] = in[2k]       for k < length (output samples)
//   ZEPTA_decim2s   out[k] = in[2k + 1]   copied bit for bit; in place works.
//
// A length below 1 does nothing. No kernel allocates.
#include "Audio/Kernels/CZEPTAOp.h"

namespace brm::zepta {

void interp2(CZEPTAOp* op);
void decim2(CZEPTAOp* op);
void decim2s(CZEPTAOp* op);

} // namespace brm::zepta
