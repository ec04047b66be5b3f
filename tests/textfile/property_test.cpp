// SPDX-License-Identifier: MIT
// Random byte strings through the read loop against the reference model of the line rules, which works one byte
// at a time with none of the record's blocks, masks or fast paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/line_model.h"
#include "tests/support/read_loop.h"
#include "tests/support/temp_dir.h"
#include "textfile/line_file.h"

using namespace textfile;

namespace {

using Lines = std::vector<std::string>;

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

// The model's lines and what Ctrl-Z cut off, for a file read in blocks of `capacity`.
testsupport::ModelRun ModelOf(const std::string& input, std::size_t capacity) {
  testsupport::DeliverySource source(input, {});
  return testsupport::LineModel(source, capacity).Run();
}

// The lines by read line and skip line; those taken in one call and in pieces must agree, and so must what the
// pieces say a Ctrl-Z cut off.
template <std::size_t Capacity>
void ExpectModel(const std::string& path, const std::string& input) {
  const testsupport::ModelRun model = ModelOf(input, Capacity);
  Lines lines;
  std::uint64_t cut = 0;
  for (const testsupport::ModelLine& l : model.lines) {
    lines.push_back(l.text);
    cut += l.cut;
  }
  // A pass that consumed nothing would go on past this many lines.
  const std::size_t limit = input.size() + 2;
  BasicLineFile<Capacity> file;
  LineFileAssign(file, path);
  LineFileOpenRead(file);
  ASSERT_EQ(testsupport::ReadAllLines(file, limit), lines) << "capacity " << Capacity;
  const auto rest = LineFileRestAfterCtrlZ(file);
  EXPECT_EQ(rest.has_value(), model.ctrl_z_ended);
  if (rest) {
    EXPECT_EQ(rest->bytes, model.after_ctrl_z);
  }
  LineFileOpenRead(file);
  EXPECT_EQ(testsupport::TakeAllLines(file, limit), lines) << "taking lines, capacity " << Capacity;
  for (const std::size_t most : std::initializer_list<std::size_t>{1, 4, 33}) {
    LineFileOpenRead(file);
    std::uint64_t piece_cut = 0;
    EXPECT_EQ(testsupport::TakeAllPieces(file, most, &piece_cut, limit), lines) << "pieces of " << most;
    EXPECT_EQ(piece_cut, cut) << "pieces of " << most << ", capacity " << Capacity;
  }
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
    ExpectModel<1>(path, input);
    ExpectModel<2>(path, input);
    ExpectModel<7>(path, input);
    ExpectModel<128>(path, input);
    ExpectModel<65536>(path, input);
    if (HasFatalFailure()) return;
  }
  // Longer than the stretch of a buffer whose stops are marked at a time.
  for (int round = 0; round < 20; ++round) {
    std::string input = RandomInput(rng, 20'000 + length(rng));
    std::replace(input.begin(), input.end(), '\x1A', 'z');  // a Ctrl-Z would end the data early
    SCOPED_TRACE("long round " + std::to_string(round));
    testsupport::WriteBytes(path, input);
    ExpectModel<65536>(path, input);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
