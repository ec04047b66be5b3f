#include "conv/kernels.h"

namespace conv_kernels {

const Kernels& best() {
  static const Kernels& chosen = avx2() ? *avx2() : portable();
  return chosen;
}

}  // namespace conv_kernels
