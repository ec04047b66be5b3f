// Random byte strings through the read loop against a model of the line rules that works on the whole
// string at once, with no buffer.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_sys.h"
#include "tests/support/read_loop.h"
#include "tests/support/temp_dir.h"
#include "textfile/line_file.h"

namespace {

using Lines = std::vector<std::string>;

// The line rules over a whole string. Also checks that every pass consumes a byte or ends the data.
Lines ModelLines(const std::string& s) {
  Lines lines;
  std::size_t pos = 0;
  const std::size_t n = s.size();
  while (pos < n && s[pos] != '\x1A') {
    const std::size_t pass_start = pos;
    std::string line;
    while (pos < n) {
      const char c = s[pos];
      if (c == '\n') break;
      if (c == '\x1A') {
        ++pos;
        break;
      }
      if (c == '\r' && pos + 1 < n && s[pos + 1] == '\n') break;
      if (c != '\r') line += c;
      ++pos;
    }
    while (pos < n && s[pos] != '\x1A') {
      if (s[pos++] == '\n') break;
    }
    EXPECT_GT(pos, pass_start);
    lines.push_back(std::move(line));
  }
  return lines;
}

// Mostly line-structure bytes, so that every rule meets every other one often.
std::string RandomInput(std::mt19937& rng, std::size_t size) {
  static const char kAlphabet[] = {'\r', '\n', '\x1A', '\0', 'a', 'b', '\xFF', ' '};
  std::uniform_int_distribution<int> pick(0, 15);
  std::string s(size, ' ');
  for (char& c : s) {
    const int k = pick(rng);
    c = k < 8 ? kAlphabet[k] : static_cast<char>('c' + k);
  }
  return s;
}

// The lines by read line and skip line; those taken in one call must agree.
template <std::size_t Capacity>
Lines RecordLines(const std::string& path, std::size_t limit) {
  BasicLineFile<Capacity> file;
  LineFileAssign(file, path);
  LineFileOpenRead(file);
  Lines lines = testsupport::ReadAllLines(file, limit);
  EXPECT_TRUE(LineFileAtEnd(file));
  LineFileOpenRead(file);
  EXPECT_EQ(testsupport::TakeAllLines(file, limit), lines) << "taking lines, capacity " << Capacity;
  return lines;
}

TEST(LineFileProperty, RandomBytesFollowTheModelForEveryCapacity) {
  testsupport::TempDir dir;
  const std::string path = dir / "in.bin";
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> length(0, 700);
  for (int round = 0; round < 400; ++round) {
    const std::string input = RandomInput(rng, length(rng));
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(input.size()) + " bytes");
    testsupport::WriteBytes(path, input);
    const Lines expected = ModelLines(input);
    // A pass that consumed nothing would go on past this many lines.
    const std::size_t limit = input.size() + 2;
    ASSERT_EQ(RecordLines<1>(path, limit), expected);
    ASSERT_EQ(RecordLines<2>(path, limit), expected);
    ASSERT_EQ(RecordLines<7>(path, limit), expected);
    ASSERT_EQ(RecordLines<128>(path, limit), expected);
    ASSERT_EQ(RecordLines<65536>(path, limit), expected);
  }
}

}  // namespace
