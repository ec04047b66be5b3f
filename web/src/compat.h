// SPDX-License-Identifier: MIT
#pragma once
// What emscripten 3.1.6's C++ library (libc++ 14) lacks of the C++20 library that conv/ and detect/ use; included
// before every core source of the web build, and empty with a newer library.

#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
#include <algorithm>
#include <iterator>
#include <ranges>

namespace std::ranges {

struct KestrelonEqual {
  template <typename A, typename B, typename Pred>
  constexpr bool operator()(A&& a, B&& b, Pred pred) const {
    return std::equal(std::ranges::begin(a), std::ranges::end(a), std::ranges::begin(b), std::ranges::end(b), pred);
  }
};
inline constexpr KestrelonEqual equal{};

}  // namespace std::ranges
#endif
