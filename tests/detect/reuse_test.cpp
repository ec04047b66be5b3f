// SPDX-License-Identifier: MIT
// A call keeps its working space for the next call on its thread: what it says must not depend on the calls made
// before it, on that thread or on others, nor on a call made inside it (a file of two encodings judges each
// stretch with a call of its own).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "detect/regions.h"
#include "detect/standard.h"
#include "tests/detect/support.h"

namespace {

using detect_test::encode;

const char kRussian[] = "Съешь же ещё этих мягких французских булок, да выпей чаю. ";

std::string repeated(const std::string& unit, std::size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

// Inputs that take the detector's different paths, short and long, one after another on a thread.
std::vector<std::string> inputs() {
  const std::string utf8 = kRussian, cp1251 = encode(kRussian, "CP1251");
  return {
      "",
      cp1251.substr(0, 8),
      cp1251,
      utf8.substr(0, 16),
      "\xFF\xFE" + encode(kRussian, "UTF-16LE"),
      "Gr\xFC\xDF"
      "e aus M\xFC"
      "nchen\n",
      repeated(cp1251 + "\n", 5 * (cp1251.size() + 1)) + repeated(utf8 + "\n", 5 * (utf8.size() + 1)),  // by lines
      repeated(cp1251, 200 * 1024),                // read in samples
      repeated(encode(kRussian, "KOI8-R"), 3000),  // read whole, in pieces
      std::string("\0\x01\x02\xD0\x9F\0", 6),
  };
}

// Everything a call says, compared field by field.
void expect_same(const detect::Detection& a, const detect::Detection& b) {
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.unknown, b.unknown);
  ASSERT_EQ(a.mixed.has_value(), b.mixed.has_value());
  if (a.mixed) {
    EXPECT_EQ(a.mixed->line, b.mixed->line);
  }
  ASSERT_EQ(a.ranked.size(), b.ranked.size());
  for (std::size_t k = 0; k < a.ranked.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a.ranked[k].form, b.ranked[k].form);
    EXPECT_EQ(a.ranked[k].page, b.ranked[k].page);
    EXPECT_EQ(a.ranked[k].bom, b.ranked[k].bom);
    EXPECT_EQ(a.ranked[k].confidence, b.ranked[k].confidence);
    EXPECT_EQ(a.ranked[k].cost, b.ranked[k].cost);
    EXPECT_EQ(a.ranked[k].language, b.ranked[k].language);
  }
}

// Each input's answer as the first call of a thread of its own.
std::vector<detect::Detection> first_calls(const detect::Detector& detector, const std::vector<std::string>& in) {
  std::vector<detect::Detection> out(in.size());
  for (std::size_t k = 0; k < in.size(); ++k) std::thread([&] { out[k] = detector.detect(in[k]); }).join();
  return out;
}

TEST(Reuse, AnswersDoNotDependOnTheCallsBefore) {
  const detect::Detector& detector = detect::standard_detector();
  const std::vector<std::string> in = inputs();
  const std::vector<detect::Detection> expected = first_calls(detector, in);
  EXPECT_TRUE(expected[6].mixed.has_value());  // the case that calls the detector from inside a call
  struct Order {
    const char* name;
    std::vector<std::size_t> indices;
  };
  std::vector<Order> orders = {{"forwards", {}}, {"backwards", {}}, {"each twice", {}}};
  for (std::size_t k = 0; k < in.size(); ++k) {
    orders[0].indices.push_back(k);
    orders[1].indices.push_back(in.size() - 1 - k);
    orders[2].indices.insert(orders[2].indices.end(), {k, k});
  }
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    for (std::size_t k : order.indices) {
      SCOPED_TRACE(k);
      expect_same(detector.detect(in[k]), expected[k]);
    }
  }
  // Another detector between calls of this one, and two threads at once.
  const detect::Detector& other = detect_test::detector();
  for (std::size_t k = 0; k < in.size(); ++k) {
    SCOPED_TRACE(k);
    (void)other.detect(in[(k + 1) % in.size()]);
    expect_same(detector.detect(in[k]), expected[k]);
  }
  std::vector<detect::Detection> left(in.size()), right(in.size());
  std::thread a([&] {
    for (std::size_t k = 0; k < in.size(); ++k) left[k] = detector.detect(in[k]);
  });
  std::thread b([&] {
    for (std::size_t k = in.size(); k-- > 0;) right[k] = detector.detect(in[k]);
  });
  a.join();
  b.join();
  for (std::size_t k = 0; k < in.size(); ++k) {
    SCOPED_TRACE(k);
    expect_same(left[k], expected[k]);
    expect_same(right[k], expected[k]);
  }
}

TEST(Reuse, RegionsIntoAKeptListAreThoseOfAFreshOne) {
  std::vector<detect::Region> kept;
  for (const std::string& s : inputs()) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::vector<detect::Region> fresh = detect::regions_of(p, s.size());
    detect::regions_of(p, s.size(), kept);
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      EXPECT_EQ(kept[k].begin, fresh[k].begin);
      EXPECT_EQ(kept[k].end, fresh[k].end);
      EXPECT_EQ(kept[k].exact_start, fresh[k].exact_start);
      EXPECT_EQ(kept[k].exact_end, fresh[k].exact_end);
      EXPECT_EQ(kept[k].continues, fresh[k].continues);
    }
  }
}

}  // namespace
