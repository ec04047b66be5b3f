// SPDX-License-Identifier: MIT
// kestrelon-conv -f FROM -t TO, checked against glibc's iconv on every pair of encodings for the text both can
// hold, with the differences we keep on purpose as named rows; then its errors, its several inputs, its options,
// and the conversion in place.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conv/registry.h"
#include "tests/cli/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using FromToForm = testsupport::ToolTest;
using testsupport::Iconv;

// Our names for glibc's. "utf-16" and UCS-2 have tests of their own below.
struct Pairing {
  const char* ours;
  const char* glibc;
};
// Every ordered pair of these entries, each with itself included, is run by
// EveryPairGivesTheBytesTheSystemGives, so 11 entries make 121 conversions. Each `ours` must be a
// name conv::find_encoding knows, because IsPage reads its result directly.
constexpr Pairing kPairings[] = {
    {"windows-1251", "CP1251"},   {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},         {"koi8-ru", "KOI8-RU"},
    {"ibm866", "IBM866"},         {"cp1125", "CP1125"},
    {"iso-8859-5", "ISO-8859-5"}, {"mac-cyrillic", "MAC-CYRILLIC"},
    {"utf-8", "UTF-8"},           {"utf-16le", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
};

// Bytes whose character we give otherwise than glibc, on purpose: the named rows of DiffersByDesign.
const std::set<std::pair<std::string, int>> kOwnBytes = {{"windows-1251", 0x98}, {"mac-cyrillic", 0xFF}};

// The registry's form chooses how the text for a pair is built. A code page is tried byte by byte,
// and any other form is tried with the UTF-32LE text from UnicodeText.
bool IsPage(const std::string& name) { return conv::find_encoding(name)->form == conv::Form::kPage; }

// Whether `to` holds the character `c` (UTF-32LE) by glibc, at a byte we give as glibc does.
bool Holds(const Pairing& to, const std::string& c) {
  // Only a code page can lack a character. A Unicode form holds them all, so glibc is asked about
  // code pages alone.
  if (!IsPage(to.ours)) return true;
  // glibc encodes the one character into the page. No value means the page has no byte for it.
  const std::optional<std::string> b = Iconv("UTF-32LE", to.glibc, c);
  // On a single-byte page the first byte is the whole encoding. The cast to unsigned char makes a
  // byte above 0x7F, such as 0x98, match the int keys of kOwnBytes instead of a negative char. A
  // character whose byte we give otherwise than glibc is treated as not held, so it never reaches
  // a comparison that would differ.
  return b && !kOwnBytes.contains({to.ours, static_cast<unsigned char>(b->front())});
}

// The characters (as UTF-32LE units) of each byte of a code page, by glibc, without our own bytes.
std::vector<std::pair<int, std::string>> PageCharacters(const Pairing& page) {
  // Pairs in byte order, each a byte with its character as one 4-byte UTF-32LE unit.
  std::vector<std::pair<int, std::string>> chars;
  for (int b = 0; b < 256; ++b) {
    // Our own bytes are left out here too, so a pair starting from such a page never sends them.
    if (kOwnBytes.contains({page.ours, b})) continue;
    // A byte glibc maps to no character yields no value and is dropped, so pages with holes give
    // fewer than 256 pairs.
    if (const auto c = Iconv(page.glibc, "UTF-32LE", std::string(1, static_cast<char>(b)))) chars.emplace_back(b, *c);
  }
  return chars;
}

// The text, in UTF-32LE, that a Unicode encoding is tried with: every character of every page, and one that no
// page holds.
std::string UnicodeText() {
  // A set, so a character that several pages share is tried once, and the text comes out in the
  // sorted order of its UTF-32LE bytes.
  std::set<std::string> all;
  for (const Pairing& p : kPairings) {
    // Unicode forms add nothing here, since their characters are those of the pages.
    if (!IsPage(p.ours)) continue;
    for (const auto& [b, c] : PageCharacters(p)) all.insert(c);
  }
  std::string text;
  for (const std::string& c : all) text += c;
  // The four bytes read little-endian give 0x0001F600. It is held by every Unicode form and by no
  // page, so only Unicode-to-Unicode pairs carry a character beyond the 16-bit range.
  return text + std::string("\x00\xF6\x01\x00", 4);  // U+1F600, a surrogate pair in UTF-16
}

TEST_F(FromToForm, EveryPairGivesTheBytesTheSystemGives) {
  // Built once, outside both loops, because it asks glibc about every byte of every page.
  const std::string unicode = UnicodeText();
  for (const Pairing& from : kPairings) {
    for (const Pairing& to : kPairings) {
      SCOPED_TRACE(std::string(from.ours) + " -> " + to.ours);
      // The text both hold, in FROM's bytes.
      std::string text;
      // From a page, the text is the page's own bytes for the characters `to` holds, in byte
      // order.
      if (IsPage(from.ours)) {
        for (const auto& [b, c] : PageCharacters(from))
          if (Holds(to, c)) text += static_cast<char>(b);
      } else {
        // From a Unicode form, each 4-byte unit `to` holds is kept, and glibc then encodes the
        // kept units in FROM's form.
        std::string chars;
        for (std::size_t i = 0; i < unicode.size(); i += 4) {
          const std::string c = unicode.substr(i, 4);
          if (Holds(to, c)) chars += c;
        }
        // Every character kept here came from a page or is U+1F600, so each Unicode form in
        // kPairings is expected to encode it.
        text = *Iconv("UTF-32LE", from.glibc, chars);
      }
      // Guards against filtering that leaves little to compare. For two code pages, one byte per
      // character, this asks for more than 128 characters in common.
      ASSERT_GT(text.size(), 128u);
      // glibc's own output for the same bytes is the answer; no expected text is written by hand.
      const std::optional<std::string> expected = Iconv(from.glibc, to.glibc, text);
      ASSERT_TRUE(expected.has_value());
      write_file("in.bin", text);
      // The input goes by path rather than standard input; standard error is shown when the status
      // is wrong.
      EXPECT_EQ(run({"-f", from.ours, "-t", to.ours, path("in.bin")}), 0) << stderr_;
      EXPECT_EQ(stdout_, *expected);
      EXPECT_EQ(stderr_, "");
    }
  }
}

// ---- where we differ from glibc on purpose, and the options ---------------------------------------------------

struct Row {
  // Shown by SCOPED_TRACE, so a failing row can be found by its text.
  const char* name;
  std::vector<std::string> args;
  // `in` is fed to standard input, and `out` must equal standard output byte for byte, even when
  // the run stops early.
  std::string in, out;
  int status = 0;
  // Searched for as a substring of standard error, never compared whole.
  const char* message = "";  // a part of what standard error says
};
const Row kRows[] = {
    // Differences by design.
    {"0x98 of windows-1251 is U+0098 (glibc: no character)", {"-f", "cp1251", "-t", "utf-8"}, "\x98", "\xC2\x98"},
    {"0xFF of mac-cyrillic is the euro sign (glibc: U+00A4)",
     {"-f", "mac-cyrillic", "-t", "utf-8"},
     "\xFF",
     "\xE2\x82\xAC"},
    {"a UTF-8 byte-order mark is read, not converted (glibc: U+FEFF)",
     {"-f", "utf-8", "-t", "cp1251"},
     "\xEF\xBB\xBF\xD0\xB0",
     "\xE0"},
    {"utf-16le with a byte-order mark: it is read (glibc: U+FEFF)",
     {"-f", "utf-16le", "-t", "utf-8"},
     std::string("\xFF\xFE\x30\x04", 4),
     "\xD0\xB0"},
    {"best fit: look-alikes and '?' (glibc: refused; its //TRANSLIT gives '?' for both)",
     {"-f", "utf-8", "-t", "cp1251", "--subst=best-fit"},
     "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD",
     "e\x88?",
     0,
     "2 characters that windows-1251 lacks written as a look-alike"},
    // Byte-order marks as iconv reads them.
    {"utf-16 with a little-endian mark",
     {"-f", "utf16", "-t", "utf-8"},
     std::string("\xFF\xFE\x30\x04", 4),
     "\xD0\xB0"},
    {"--bom on UTF-8", {"-f", "cp1251", "-t", "utf-8", "--bom"}, "\xE0", "\xEF\xBB\xBF\xD0\xB0"},
    {"--bom on UTF-16LE", {"-f", "cp1251", "-t", "UTF-16LE", "--bom"}, "\xE0", std::string("\xFF\xFE\x30\x04", 4)},
    // Line ends.
    {"--line-ends=crlf", {"-f", "koi8-r", "-t", "cp1251", "--line-ends=crlf"}, "a\nb\r\nc\rd\n", "a\r\nb\r\nc\rd\r\n"},
    {"--line-ends=lf", {"-f", "cp1251", "-t", "utf-8", "--line-ends", "lf"}, "a\r\nb\r\n\xE0\r", "a\nb\n\xD0\xB0\r"},
    {"--line-ends=crlf into UTF-16LE",
     {"-f", "utf-8", "-t", "utf-16le", "--line-ends=crlf"},
     "a\n",
     std::string("a\0\r\0\n\0", 6)},
    {"--line-ends=keep", {"-f", "cp1251", "-t", "koi8-r", "--line-ends=keep"}, "a\r\nb\n", "a\r\nb\n"},
    // Names in any letter case; -c.
    {"names in any letter case", {"--from-code=WINDOWS-1251", "--to-code=Koi8-R"}, "\xE0", "\xC1"},
    {"-c leaves out what TO lacks, and says so",
     {"-c", "-f", "utf-8", "-t", "koi8-r"},
     "a\xE2\x82\xAC"
     "b",
     "ab",
     0,
     "1 character that koi8-r lacks left out"},
    {"-s says nothing of it", {"-c", "-s", "-f", "utf-8", "-t", "koi8-r"}, "a\xE2\x82\xAC", "a", 0, ""},
    {"//IGNORE leaves it out too, but exits 1 as glibc does",
     {"-f", "utf-8", "-t", "koi8-r//IGNORE"},
     "a\xE2\x82\xAC\xFF",
     "a",
     1,
     "1 character that koi8-r lacks left out"},
    {"-c with --subst: look-alikes, and malformed input left out",
     {"-c", "--subst=best-fit", "-f", "utf-8", "-t", "koi8-r"},
     "\xE2\x80\x94\xFF",
     "--",
     0,
     "1 malformed sequence of utf-8 left out"},
    {"//TRANSLIT//IGNORE in any letter case",
     {"-f", "utf-8", "-t", "KOI8-R//translit//Ignore"},
     "\xC2\xAB\xFF",
     "<<",
     1},
    {"//IGNORE,TRANSLIT", {"-f", "utf-8", "-t", "koi8-r//IGNORE,TRANSLIT"}, "\xC2\xAB", "<<"},
    {"a suffix on FROM and an unknown one are passed over", {"-f", "utf-8//IGNORE", "-t", "koi8-r//NOPE"}, "a", "a"},
    {"glibc's names with a slash take a suffix",
     {"-f", "cp1251", "-t", "ISO-10646/UTF8//TRANSLIT"},
     "\xE0",
     "\xD0\xB0"},
    {"-f auto in any letter case", {"-f", "AUTO", "-t", "utf-8"}, "abc", "abc"},
    {"-c leaves out malformed input, and says so",
     {"-c", "-f", "utf-8", "-t", "cp1251"},
     "a\xC3(\xFF"
     "b",
     "a(b",
     0,
     "2 malformed sequences of utf-8 left out"},
    // Stops: standard output has what came before.
    {"a character TO lacks",
     {"-f", "utf-8", "-t", "koi8-r"},
     "ab\ncd\xE2\x82\xAC",
     "ab\ncd",
     1,
     "U+20AC '\xE2\x82\xAC' at line 2, byte offset 5 has no equivalent in koi8-r; standard output got only the 5 "
     "bytes converted before it"},
    {"malformed UTF-8",
     {"-f", "utf8", "-t", "cp1251"},
     "\xD0\xB0\n\xC0\xAF",
     "\xE0\n",
     1,
     "malformed utf-8 at line 2, byte offset 3"},
    {"a cut-off UTF-8 sequence at the end",
     {"-f", "utf-8", "-t", "utf-16be"},
     "a\xD0",
     std::string("\0a", 2),
     1,
     "malformed utf-8 at line 1, byte offset 1"},
    {"an unpaired surrogate",
     {"-f", "utf-16le", "-t", "utf-8"},
     std::string("a\0\x00\xD8", 4),
     "a",
     1,
     "malformed utf-16le at line 1, byte offset 2"},
};

TEST_F(FromToForm, RowsOfOurOwn) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // Each row gets a run of its own with its stdin text, and its exit status is checked first.
    EXPECT_EQ(run(r.args, r.in), r.status) << stderr_;
    EXPECT_EQ(stdout_, r.out);
    // Only a part of standard error is pinned, so the other wording can change without breaking
    // the row.
    EXPECT_NE(stderr_.find(r.message), std::string::npos) << stderr_;
  }
}

TEST_F(FromToForm, SeveralInputsOneAfterAnotherIntoOneOutput) {
  write_file("a.txt", "\xEF\xBB\xBF\xD0\xB0\n");  // each input's mark is read
  write_file("b.txt", "\xEF\xBB\xBF\xD0\xB1");
  // "-" in the middle reads standard input, here "\xD0\xB2", which becomes 0xE2. Output follows
  // argument order: a.txt, standard input, then b.txt, giving E0 0A E2 E1.
  EXPECT_EQ(run({"-f", "utf-8", "-t", "cp1251", path("a.txt"), "-", path("b.txt")}, "\xD0\xB2"), 0) << stderr_;
  EXPECT_EQ(stdout_, "\xE0\n\xE2\xE1");

  // Into UTF-16 one mark, at the start.
  EXPECT_EQ(run({"-f", "utf-8", "-t", "utf-16", "-o", path("out.txt"), path("a.txt"), path("a.txt")}), 0);
  // UTF-16 is written little-endian with FF FE once, before the first input only. Then "а\n" twice
  // as 30 04 0A 00 makes 10 bytes.
  EXPECT_EQ(read_file("out.txt"), std::string("\xFF\xFE\x30\x04\n\0\x30\x04\n\0", 10));

  // The second input stops the run: a named output keeps its old content.
  write_file("bad.txt", "\xE2\x82\xAC");
  // Filled beforehand, so any partial write into it by the stopped run would show.
  write_file("out.txt", "old");
  EXPECT_EQ(run({"-f", "utf-8", "-t", "koi8-r", "-o", path("out.txt"), path("a.txt"), path("bad.txt")}), 1);
  EXPECT_EQ(read_file("out.txt"), "old");
  // The error names the input that failed, not the output.
  EXPECT_NE(stderr_.find(quoted("bad.txt") + ": U+20AC"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find(quoted("out.txt") + " was left as it was"), std::string::npos) << stderr_;
  EXPECT_EQ(leftovers({"a.txt", "b.txt", "bad.txt", "out.txt"}), std::vector<std::string>{});

  // A missing input is told by its name.
  EXPECT_EQ(run({"-f", "utf-8", "-t", "koi8-r", path("none.txt")}), 1);
  // Only the text up to the colon is pinned; the system's reason after it may vary.
  EXPECT_NE(stderr_.find("cannot open " + quoted("none.txt") + ": "), std::string::npos) << stderr_;
}

struct UsageRow {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
// Each row must exit with 2, print its message and the --help hint, and write nothing to standard
// output.
const UsageRow kUsageRows[] = {
    {"no FROM", {"-t", "utf-8", "a.txt"}, "the input's encoding is not given (-f)"},
    {"an unknown encoding", {"-f", "cp1256", "-t", "utf-8"}, "unknown encoding 'cp1256' (-l lists them)"},
    {"an unknown TO", {"-f", "cp1251", "-t", "latin5"}, "unknown encoding 'latin5'"},
    {"a confidence out of range",
     {"-f", "auto", "-t", "utf-8", "--min-confidence=1.5"},
     "it takes a number from 0 to 1"},
    {"-f without its argument", {"-t", "utf-8", "-f"}, "option '-f' needs an argument"},
    {"an ambiguous long option", {"-f", "cp1251", "--li=lf"}, "option '--li' is ambiguous"},
    {"a long option given an argument it takes not", {"-f", "cp1251", "--bom=yes"}, "option '--bom=yes' takes no"},
    {"a wrong choice", {"-f", "cp1251", "--line-ends=cr"}, "it takes crlf|lf|keep"},
    {"a wrong substitution", {"-f", "cp1251", "--subst=translit"}, "it takes best-fit"},
    {"-t auto", {"-f", "cp1251", "-t", "auto"}, "-t auto: the output's encoding must be named; auto is for -f only"},
    {"--bom on a code page", {"-f", "utf-8", "-t", "cp1251", "--bom"}, "'windows-1251' has no byte-order mark"},
    {"--in-place with -o", {"-f", "cp1251", "-t", "utf-8", "--in-place", "-o", "x", "a"}, "--in-place and -o"},
    {"--in-place without files", {"-f", "cp1251", "-t", "utf-8", "--in-place"}, "--in-place needs files"},
    {"--in-place on standard input", {"-f", "cp1251", "-t", "utf-8", "--in-place", "-"}, "takes no standard input"},
    {"-r without --in-place", {"-f", "cp1251", "-t", "utf-8", "-r", "."}, "-r works with --in-place only"},
};

TEST_F(FromToForm, UsageErrors) {
  for (const UsageRow& r : kUsageRows) {
    SCOPED_TRACE(r.name);
    // Status 2 sets usage errors apart from the status 1 that failed conversions give in the other
    // tests.
    EXPECT_EQ(run(r.args), 2);
    EXPECT_NE(stderr_.find(r.message), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("Try 'kestrelon-conv --help'"), std::string::npos) << stderr_;
    EXPECT_EQ(stdout_, "");
  }
}

TEST_F(FromToForm, ListHelpVersion) {
  EXPECT_EQ(run({"-l"}), 0);
  // Aliases appear joined by commas after a name, so whole alias lines are matched.
  for (const char* name : {"windows-1251, cp1251, 1251", "koi8-r", "ibm866, cp866", "x-mac-cyrillic", "utf-16le"})
    EXPECT_NE(stdout_.find(name), std::string::npos) << name;
  EXPECT_EQ(run({"-h"}), 0);
  for (const char* option : {"--from-code=NAME", "--to-code=NAME", "--output=FILE", "--subst=best-fit",
                             "--line-ends=crlf|lf|keep", "--in-place", "--recursive"})
    EXPECT_NE(stdout_.find(option), std::string::npos) << option;
  EXPECT_EQ(run({"-V"}), 0);
  // rfind with position 0 only matches at the start, so this checks that the version line begins
  // with the tool's name.
  EXPECT_EQ(stdout_.rfind("kestrelon-conv ", 0), 0u) << stdout_;
}

// ---- in place -------------------------------------------------------------------------------------------------

const std::string kWin = "\xCF\xF0\xE8\xE2\xE5\xF2\n";                           // "Привет" in windows-1251
// Each Cyrillic letter takes two bytes in UTF-8, so 6 letters and a newline give 13 bytes, against
// kWin's 7.
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n";  // and in UTF-8

TEST_F(FromToForm, InPlaceConvertsEachFileAndKeepsItsMode) {
  write_file("a.txt", kWin);
  ::chmod(path("a.txt").c_str(), 0640);
  // Twice the text, so the second file is checked as its own conversion with a different length.
  write_file("b.txt", kWin + kWin);
  // -v makes the tool report each converted file on standard error, which the checks below read.
  EXPECT_EQ(run({"-f", "cp1251", "-t", "utf-8", "--in-place", "-v", path("a.txt"), path("b.txt")}), 0) << stderr_;
  EXPECT_EQ(read_file("a.txt"), kUtf8);
  EXPECT_EQ(read_file("b.txt"), kUtf8 + kUtf8);
  struct stat st {};
  ::stat(path("a.txt").c_str(), &st);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
  // st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(stderr_.find(quoted("a.txt") + ": converted"), std::string::npos) << stderr_;
  // Per-file lines and the final tally both go to standard error.
  EXPECT_NE(stderr_.find("2 files converted, 0 skipped, 0 failed"), std::string::npos) << stderr_;
  EXPECT_EQ(leftovers({"a.txt", "b.txt"}), std::vector<std::string>{});
}

// A tree with one of each thing a walk meets; what happened to each is told, and nothing is half-written.
TEST_F(FromToForm, RecursiveInPlaceTellsWhatHappenedToEachFile) {
  fs::create_directories(path("tree/sub"));
  fs::create_directories(path("outside"));
  write_file("tree/plain.txt", kWin);
  write_file("tree/sub/deep.txt", kWin);
  write_file("tree/binary.bin", std::string("\xCF\0\xF0", 3));
  write_file("tree/done.txt", kUtf8);  // in UTF-8 already
  write_file("tree/ascii.txt", "plain ASCII\n");
  write_file("tree/read-only.txt", kWin);
  ::chmod(path("tree/read-only.txt").c_str(), 0444);
  write_file("outside/target.txt", kWin);
  // An absolute link to a file outside the tree is followed: outside/target.txt is converted while
  // the link stays a link.
  fs::create_symlink(path("outside/target.txt"), path("tree/link.txt"));
  fs::create_symlink(path("outside"), path("tree/folder-link"));
  // A relative link, resolved from tree/, reaching plain.txt under a second name.
  fs::create_symlink("plain.txt", path("tree/second-name.txt"));  // the same file again, after it
  fs::create_symlink("loop-b", path("tree/loop-a"));
  fs::create_symlink("loop-a", path("tree/loop-b"));
  fs::create_symlink("missing.txt", path("tree/dangling.txt"));
  // Root passes permission checks, so the read-only file is converted and nothing fails; the
  // status and counts below change with it.
  const bool root = ::geteuid() == 0;  // root may write a read-only file

  // Without root, the read-only file's failure makes the run exit 1, though the others are still
  // converted.
  EXPECT_EQ(run({"-f", "cp1251", "-t", "utf-8", "--in-place", "-r", path("tree")}), root ? 0 : 1) << stderr_;
  EXPECT_EQ(read_file("tree/plain.txt"), kUtf8);
  EXPECT_EQ(read_file("tree/sub/deep.txt"), kUtf8);
  EXPECT_EQ(read_file("outside/target.txt"), kUtf8);
  EXPECT_TRUE(fs::is_symlink(path("tree/link.txt")));
  EXPECT_EQ(read_file("tree/binary.bin"), std::string("\xCF\0\xF0", 3));
  EXPECT_EQ(read_file("tree/done.txt"), kUtf8);
  EXPECT_EQ(read_file("tree/ascii.txt"), "plain ASCII\n");
  // The file mode stays 0444 in both cases, checked just below.
  EXPECT_EQ(read_file("tree/read-only.txt"), root ? kUtf8 : kWin);
  struct stat st {};
  ::stat(path("tree/read-only.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0444u);

  // Of the 7 skips, six are named here. The 4 conversions under root are plain.txt, deep.txt, the
  // link's target and read-only.txt.
  for (const std::string& told : {
           quoted("tree/binary.bin") + ": skipped, it holds NUL bytes",
           quoted("tree/done.txt") + ": skipped, it is in utf-8 already",
           quoted("tree/ascii.txt") + ": skipped, converting it changes nothing",
           quoted("tree/folder-link") + ": skipped, a symbolic link to a folder is not followed",
           quoted("tree/loop-a") + ": skipped, a loop of symbolic links",
           quoted("tree/dangling.txt") + ": skipped, a symbolic link that points to nothing",
           root ? std::string("4 files converted, 7 skipped, 0 failed")
                : "cannot create " + quoted("tree/read-only.txt") + ": ",
       })
    EXPECT_NE(stderr_.find(told), std::string::npos) << told << "\n" << stderr_;
  // As non-root, read-only.txt moves from converted to failed: 3 converted, 1 failed.
  if (!root) {
    EXPECT_NE(stderr_.find("3 files converted, 7 skipped, 1 failed"), std::string::npos) << stderr_;
  }
  // No name holding ".kestrelon-" may stay anywhere in the tree, even next to the file that
  // failed.
  for (const auto& e : fs::recursive_directory_iterator(path("tree")))
    EXPECT_EQ(e.path().filename().string().find(".kestrelon-"), std::string::npos) << e.path();

  // A file that cannot be converted is left as it was, and the rest go on.
  write_file("bad.txt", "ab\xE2\x82\xAC");
  write_file("good.txt", "\xD0\xB0");
  // bad.txt comes first, so this shows that one failure does not stop later files.
  EXPECT_EQ(run({"-f", "utf-8", "-t", "koi8-r", "--in-place", path("bad.txt"), path("good.txt")}), 1);
  EXPECT_EQ(read_file("bad.txt"), "ab\xE2\x82\xAC");
  // "а" is 0xC1 in koi8-r.
  EXPECT_EQ(read_file("good.txt"), "\xC1");
  EXPECT_NE(stderr_.find("U+20AC '\xE2\x82\xAC' at line 1, byte offset 2 has no equivalent in koi8-r; " +
                         quoted("bad.txt") + " was left as it was"),
            std::string::npos)
      << stderr_;
  // The tally uses the singular "file" when the count is 1.
  EXPECT_NE(stderr_.find("1 file converted, 0 skipped, 1 failed"), std::string::npos) << stderr_;

  // A folder without -r.
  EXPECT_EQ(run({"-f", "cp1251", "-t", "utf-8", "--in-place", path("tree")}), 1);
  // Without -r a folder argument fails with status 1 rather than being walked.
  EXPECT_NE(stderr_.find("is a folder; -r converts the files in it"), std::string::npos) << stderr_;
}

}  // namespace
