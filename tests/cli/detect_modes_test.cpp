// SPDX-License-Identifier: MIT
// The tool's detector modes, called as the tool calls them, on real files: detect's lines, repair's text and
// message, failures to read; and the choices "-f auto" and "--in-place -f auto" make.

#include "cli/detect_modes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "detect/standard.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// A UTF-8 Cyrillic sentence; the helpers below turn it into the single-byte forms the detector has
// to tell apart.
const std::string kSentence = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
// The expectations below show these bytes are named windows-1251; koi8 builds its KOI8-R form from
// that windows-1251 form through Win_KoiConvert, not from the UTF-8.
std::string normal(const std::string& utf8) { return conv::Utf8_NormConvert(utf8); }
std::string koi8(const std::string& utf8) { return conv::Win_KoiConvert(normal(utf8)); }

// Each test gets its own temporary directory; File writes into it and hands back the path as a
// string, so the path can go both into a file list and into an expected line.
class DetectModes : public ::testing::Test {
 protected:
  // The loops below write the same name once per case and then read it, so each case sees only its
  // own bytes.
  std::string File(const std::string& name, std::string_view bytes) {
    WriteBytes(dir_ / name, bytes);
    return dir_ / name;
  }
  testsupport::TempDir dir_;
};

// Each file gives one line in input order, "NAME: encoding language confidence"; a field without a
// value prints as '-', like ASCII's language and both of binary's last fields.
TEST_F(DetectModes, DetectGivesALinePerFile) {
  const std::vector<std::string> files = {
      File("koi.txt", koi8(kSentence)),
      File("win.txt", normal(kSentence)),
      File("utf8.txt", kSentence),
      File("plain.txt", "plain text\n"),
      File("image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1", 20)),
  };
  // No name in the list is "-", so the -1 passed as the input descriptor is never read from.
  std::ostringstream out, err;
  EXPECT_EQ(cli::run_detect(files, {}, -1, out, err), 0);
  EXPECT_EQ(err.str(), "");
  // Confidence prints with one decimal and a percent sign.
  const std::string expected = files[0] + ": koi8-r ru 100.0%\n" + files[1] + ": windows-1251 ru 100.0%\n" + files[2] +
                               ": utf-8 ru 100.0%\n" + files[3] + ": ascii - 100.0%\n" + files[4] + ": binary - -\n";
  EXPECT_EQ(out.str(), expected);
}

// One JSON object a line, checked by Python's json module as a script would read it.
TEST_F(DetectModes, DetectGivesAJSONObjectPerFileForScripts) {
  // The odd name holds a quote, a backslash, a control byte and a byte that is not UTF-8, and
  // missing.txt is never written, so the JSON must carry both awkward names and an error object.
  const std::vector<std::string> files = {
      File("koi.txt", koi8(kSentence)),
      File("plain.txt", "plain text\n"),
      File("image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1", 20)),
      // "Hello, world" in Thai (TIS-620): no reading of it is plausible text
      File("thai.txt",
           "\xCA\xC7\xD1\xCA\xB4\xD5\xAA\xD2\xC7\xE2\xC5\xA1 \xB9\xD5\xE8\xA4\xD7\xCD\xA2\xE9\xCD\xA4\xC7\xD2\xC1\xC0"
           "\xD2\xC9\xD2\xE4\xB7\xC2\xCA\xD1\xE9\xB9\xE6\n"),
      File("say \"hi\"\\\x01\xFF.txt", normal(kSentence)),
      dir_ / "missing.txt",
  };
  std::ostringstream out, err;
  // One unreadable file makes the status 1, but the other files still get their objects.
  EXPECT_EQ(cli::run_detect(files, {.all = true, .json = true}, -1, out, err), 1);
  // The lines are saved to a file so that the script reads them back from disk as UTF-8, as a
  // caller would.
  const std::string lines = File("lines.json", out.str());
  // For each object the script prints the base name, the encoding, language and confidence (None
  // where a key is absent), whether any readings are listed, and whether an error key is present.
  const std::string script =
      "import json,sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "  o = json.loads(line)\n"
      "  print(o['name'].rsplit('/', 1)[1], o.get('encoding'), o.get('language'), o.get('confidence'),\n"
      "        len(o.get('readings', [])) > 0, 'error' in o)\n";
  const std::string command =
      "python3 " + File("parse.py", script) + " " + lines + " > " + std::string(dir_ / "parsed.txt");
  // std::system returns 0 only if the script exits cleanly, so any line that json.loads rejects
  // fails here; the raw output is printed to help find it.
  ASSERT_EQ(std::system(command.c_str()), 0) << out.str();
  // The \xFF in the name comes back as U+FFFD, while the quote, backslash and control byte
  // survive. A confidence of 100% is 1.0, and the missing file carries only its name and an error.
  EXPECT_EQ(ReadBytes(dir_ / "parsed.txt"),
            "koi.txt koi8-r ru 1.0 True False\n"
            "plain.txt ascii None 1.0 True False\n"
            "image.png binary None None False False\n"
            "thai.txt unknown None None True False\n"
            "say \"hi\"\\\x01\xEF\xBF\xBD.txt windows-1251 ru 1.0 True False\n"
            "missing.txt None None None False True\n");
}

// A large file is read only in the regions the detector samples; its verdict is the one the whole file's bytes get.
TEST_F(DetectModes, DetectReadsALargeFileInSamplesToTheSameVerdict) {
  // Prose is repeated until it reaches at least 600 KiB, well past any single sample.
  std::string prose;
  while (prose.size() < 600 * 1024) prose += kSentence + "\n";
  const std::string ascii(300 * 1024, 'a');
  std::string utf16;
  // Each 'x' and the final newline are followed by a NUL byte, which makes little-endian UTF-16
  // without a mark.
  for (char c : std::string(200 * 1024, 'x') + "\n") utf16 += std::string{c, '\0'};
  // Each case puts the telling bytes somewhere else: letters from the start, letters only after
  // 300 KiB of ASCII, letters only at the very end, NULs in the middle, ASCII alone, and UTF-16.
  const std::string cases[] = {
      prose,
      koi8(prose),
      ascii + koi8(prose),
      ascii + "\n" + normal(kSentence),  // the letters at the very end
      ascii + std::string("\0\1\2", 3) + ascii,
      ascii,
      utf16,
  };
  for (const std::string& bytes : cases) {
    // The cases have no labels, so a failure is told apart by the size of its input.
    SCOPED_TRACE(bytes.size());
    const std::vector<std::string> files = {File("large.txt", bytes)};
    std::ostringstream out, err;
    EXPECT_EQ(cli::run_detect(files, {.all = true, .json = true}, -1, out, err), 0);
    // The reference is verdict_line over the detector's verdict on the whole bytes. The test
    // therefore checks that sampling agrees with a full read, whatever that verdict is.
    EXPECT_EQ(out.str(),
              cli::verdict_line(files[0], detect::standard_detector().detect(bytes), {.all = true, .json = true}));
  }
}

TEST_F(DetectModes, DetectAllRanksEveryOtherReadingIndented) {
  // A single short word still gets a ranked list of other readings.
  const std::vector<std::string> files = {File("koi.txt", koi8("Привет"))};
  std::ostringstream out, err;
  EXPECT_EQ(cli::run_detect(files, {.all = true}, -1, out, err), 0);
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  // rfind with position 0 returns 0 only when the line starts with the prefix.
  EXPECT_EQ(line.rfind(files[0] + ": koi8-r ", 0), 0u) << line;
  int others = 0;
  while (std::getline(lines, line)) {
    // Every line after the first is an alternative reading and starts with two spaces.
    EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
    ++others;
  }
  EXPECT_GE(others, 5);  // every single-byte page reads any bytes
}

TEST_F(DetectModes, DetectSaysWhichFileItCouldNotReadAndGoesOn) {
  // A missing file and a directory come before the one readable file, so a failure must not stop
  // the files after it.
  const std::vector<std::string> files = {dir_ / "missing.txt", dir_.path().string(), File("a.txt", "text")};
  std::ostringstream out, err;
  EXPECT_EQ(cli::run_detect(files, {}, -1, out, err), 1);
  // Only the readable file gets a line on out; the failures go to err alone.
  EXPECT_EQ(out.str(), files[2] + ": ascii - 100.0%\n");
  // The message quotes the name in single quotes and ends with the system's text for the error.
  EXPECT_NE(err.str().find("kestrelon-conv: cannot open '" + files[0] + "': No such file or directory"),
            std::string::npos)
      << err.str();
  // The directory's failure is checked only by its system message.
  EXPECT_NE(err.str().find("Is a directory"), std::string::npos) << err.str();
}

TEST_F(DetectModes, DetectQuotesNamesThatCouldUpsetATerminal) {
  // The name holds ESC followed by a terminal colour sequence.
  const std::vector<std::string> files = {File("a\x1b[31m.txt", "text")};
  std::ostringstream out, err;
  EXPECT_EQ(cli::run_detect(files, {}, -1, out, err), 0);
  // The test only requires that no raw ESC byte reaches the output; how the name is quoted is left
  // open.
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
}

// Repair writes the text to a descriptor and reports on err which wrong reading it undid.
TEST_F(DetectModes, RepairWritesTheTextAndSaysWhatItUndid) {
  struct Case {
    const char* label;
    std::string input;
    std::string output;
    std::string said;
  };
  // One case undoes two layers, reported in the order they are undone. The short capital word,
  // with either line end, and the KOI8-R bytes must come out unchanged.
  const Case cases[] = {
      {"UTF-8 read as 1251", "РџСЂРёРІРµС‚, РјРёСЂ", "Привет, мир",
       "kestrelon-conv: undid utf-8 read as windows-1251\n"},
      {"twice-encoded (no-break spaces in it)", "Ð\u00A0ÑŸÐ¡Ð‚Ð\u00A0Ñ‘Ð\u00A0Ð†Ð\u00A0ÂµÐ¡â€š", "Привет",
       "kestrelon-conv: undid utf-8 read as windows-1251, then utf-8 read as latin-1\n"},
      {"fine", kSentence, kSentence, "kestrelon-conv: nothing undone\n"},
      {"a short word in capitals, with a line end", "ЖЕНЩ\n", "ЖЕНЩ\n", "kestrelon-conv: nothing undone\n"},
      {"a short word in capitals, with CR LF", "ЖЕНЩ\r\n", "ЖЕНЩ\r\n", "kestrelon-conv: nothing undone\n"},
      {"not UTF-8 passes as it is", koi8(kSentence), koi8(kSentence), "kestrelon-conv: nothing undone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case reuses in.txt and out.txt; O_TRUNC empties the output left by the case before.
    const std::string input = File("in.txt", c.input), output = dir_ / "out.txt";
    const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out_fd, 0);
    std::ostringstream err;
    // Status 0 even when nothing is undone.
    EXPECT_EQ(cli::run_repair(input, -1, out_fd, err), 0);
    ::close(out_fd);
    EXPECT_EQ(ReadBytes(output), c.output);
    EXPECT_EQ(err.str(), c.said);
  }
}

TEST_F(DetectModes, RepairReadsStandardInputAndFailsOnAMissingFile) {
  // The input descriptor reads from the file, and "-" tells run_repair to use it.
  const int in_fd = ::open(File("in.txt", "РџСЂРёРІРµС‚").c_str(), O_RDONLY);
  const std::string output = dir_ / "out.txt";
  const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(in_fd, 0);
  ASSERT_GE(out_fd, 0);
  std::ostringstream err;
  EXPECT_EQ(cli::run_repair("-", in_fd, out_fd, err), 0);
  EXPECT_EQ(ReadBytes(output), "Привет");
  // When a file is named, the descriptor is not used; a missing file makes the status 1 with
  // "cannot open" on err.
  EXPECT_EQ(cli::run_repair(dir_ / "missing.txt", in_fd, out_fd, err), 1);
  EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
  ::close(in_fd);
  ::close(out_fd);
}

// pick_encoding chooses what -f auto converts from, and already_in decides whether a file is in
// the target already; neither writes anything.
TEST(AutoEncoding, PicksWhatTheConversionsKnowAndSkipsWhatIsThereAlready) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* picked;  // nullptr: not converted, for the reason that `why` begins with
    bool already_utf8;
    bool already_1251;
    const char* why = "";
  };
  const std::string german =
      "Gr\xFC\xDF"
      "e aus M\xFC"
      "nchen, sch\xF6nes Wetter heute.\n";  // Latin-1
  // ASCII counts as already in both UTF-8 and windows-1251. Binary bytes are picked as utf-8 but
  // are in neither. The mixed case's reason names the line where UTF-8 begins.
  const Case cases[] = {
      {"UTF-8", kSentence, "utf-8", true, false},
      {"Windows-1251", normal(kSentence), "windows-1251", false, true},
      {"KOI8-R", koi8(kSentence), "koi8-r", false, false},
      {"ASCII", "plain text\n", "utf-8", true, true},
      {"UTF-16 with its mark", std::string("\xFF\xFE\x1F\x04\x40\x04", 6), "utf-16", false, false},
      {"binary", std::string("\0\1\2\3\0\0\0\0", 8), "utf-8", false, false},
      {"German in Latin-1 reads as Windows-1252, the same text", german, "windows-1252", false, false},
      {"Japanese in Shift_JIS is named, not converted",
       "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42", nullptr, false,
       false, "it looks like shift_jis (ja)"},
      {"bytes no language has", std::string("\x8F\xE3\x9B\xF1\x87\xA9\xFE\x81\xC4\x9D\xEE\x83\xB5\x97\xFA\x8B", 16),
       nullptr, false, false, "its encoding is unknown"},
      {"Windows-1251 lines, then UTF-8 lines",
       normal(kSentence + "\n" + kSentence + "\n" + kSentence + "\n") + kSentence + "\n" + kSentence, nullptr, false,
       false, "it holds two encodings: windows-1251 (ru), and utf-8 (ru) from line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A Pick holds either an encoding or a null pointer, with why explaining the refusal.
    const cli::Pick pick = cli::pick_encoding(c.bytes);
    if (c.picked != nullptr) {
      // ASSERT rather than EXPECT, so the null pointer is never dereferenced on the next line.
      ASSERT_NE(pick.encoding, nullptr) << pick.why;
      EXPECT_EQ(pick.encoding->name, c.picked);
    } else {
      EXPECT_EQ(pick.encoding, nullptr);
      // Only the start of why is fixed; the rest may add detail.
      EXPECT_EQ(pick.why.rfind(c.why, 0), 0u) << pick.why;
    }
    // find_encoding is dereferenced directly, so both names must be in the registry.
    EXPECT_EQ(cli::already_in(c.bytes, *conv::find_encoding("utf-8")), c.already_utf8);
    EXPECT_EQ(cli::already_in(c.bytes, *conv::find_encoding("windows-1251")), c.already_1251);
  }
  // Below the threshold: one letter after "Ok" may be Cyrillic or Latin, and that is not sure enough to convert.
  const cli::Pick unsure = cli::pick_encoding("Ok \xC0");
  EXPECT_EQ(unsure.encoding, nullptr);
  // The default threshold appears in the message as 0.99.
  EXPECT_NE(unsure.why.find("below --min-confidence=0.99"), std::string::npos) << unsure.why;
  // With a threshold of 0.0 the same bytes are converted.
  EXPECT_NE(cli::pick_encoding("Ok \xC0", 0.0).encoding, nullptr);
  // The name is quoted in single quotes, space and all.
  EXPECT_EQ(cli::picked_line("a b.txt", *conv::find_encoding("koi8-r")), "kestrelon-conv: 'a b.txt' looks like koi8-r");
}

}  // namespace
