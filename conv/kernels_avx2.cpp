#include "conv/kernels.h"

namespace conv_kernels {

const Kernels* avx2() { return nullptr; }

}  // namespace conv_kernels
