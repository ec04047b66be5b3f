// SPDX-License-Identifier: MIT
#pragma once
// Mojibake repair: text that went through wrong readings, each one bytes in one encoding read as another and saved
// again, is given back as it was written.
//
// The wrong readings it knows (table kMisreadings in repair.cpp): UTF-8 read as Windows-1251 (also with the bytes
// 0x98 that 1251 leaves undefined lost, so that "И", D0 98, kept only its first byte), as KOI8-R or as Latin-1;
// KOI8-R, KOI8-U, Mac Cyrillic and DOS 1125 read as Windows-1251; Windows-1251 read as KOI8-R, as DOS 866 or as Latin-1
// ("Ïðèâåò"); DOS 866 read as Windows-1251 ("ïðèâåò" from "ў®Їа®бҐ") or as DOS 437; KOI8-R read as Latin-1. Latin-1
// here has Windows-1252's signs in 0x80-0x9F; a byte a page leaves undefined in 0x80-0x9F may have been read as the C1
// control of its number, as Windows does. A chain is one of them, or two when the second is a UTF-8 reading (text
// damaged once, saved in UTF-8, read wrong again: UTF-8 encoded twice is UTF-8 read as 1251 or Latin-1, twice).
//
// Undoing a reading writes the text back in the encoding it was read as (every character must be exactly there)
// and reads the bytes in the one they were written in (strict UTF-8; no byte the page leaves undefined). The model
// judges only the words that hold a character above U+007F: every reading here reads ASCII as ASCII, so the ASCII
// around them (line ends, blanks, digits, punctuation, code) is the same whatever is undone and must not tip the
// judgement. Beside its letter pairs, each letter in a common word of the three languages (data/detect/words.txt,
// from the training text) makes a text likelier, so "Отключение" wins over "Этключение", and text that is fine, whose
// words are common, is held where it is. A chain is undone only when the model likes what it gives better than the text
// as it is by at least kStepCost nats a step (more when the text as it is holds only letters in the case pattern of
// text that is fine, and may well be fine: a word in capitals may be another in lower case read with a page that swaps
// the cases; but not when none of its words is a common one and every word the reading gives is), when it brings in no
// box drawing or controls, and, for a page read as another page (which can always be undone, while bytes that read as
// strict UTF-8 are evidence in themselves), when what it gives looks like natural text that repair would leave as it is
// in its turn: a cost per character (less what its common words gain) no higher than kNaturalCost, which nearly all
// text that is fine stays under, and which text read with a wrong page seldom does; and when no two pages read one as
// another give text that the model likes better still by kStepCost (else the damage has more layers than are undone, or
// is of another kind, as KOI8-R read as DOS 866 is), and where the text has three characters above U+007F in a row (as
// every word of such damage has, while text in a Latin script has its accented letters among ASCII ones: "mise à jour"
// stays as it is). The chain the model likes best among those wins. So text that is fine stays as it is (ALL CAPS and
// text in other scripts too), and damage of a kind not listed here is left as it is rather than made worse. Text
// without a character above U+007F is never changed.
//
// A long text is judged on a window: 16 KiB from its first character above U+007F (with up to 256 bytes of the
// ASCII before it). The chain chosen there is then undone block by block, each block about 64 KiB and ending right
// after an ASCII byte (where every layer of damage ends a character); a block the chain cannot be undone on (it is
// not UTF-8, or holds a character that was never misread so) is left as it is. So a long text costs little more
// than reading it a few times, and a stream is repaired in bounded memory (Repairer) with the very same result.
//
//   const detect::Repair r = detect::repair("РџСЂРёРІРµС‚");    // UTF-8 of "Привет" read as Windows-1251
//   r.text == "Привет", r.undone == {Misreading::utf8_as_1251}
//   detect::repair("Привет").undone.empty()

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace detect {

enum class Misreading : unsigned char {
  utf8_as_1251,
  utf8_as_koi8r,
  utf8_as_latin1,
  koi8r_as_1251,
  cp1251_as_koi8r,
  cp1251_as_866,
  cp866_as_1251,
  koi8u_as_1251,
  cp1251_as_latin1,
  koi8r_as_latin1,
  cp866_as_437,
  utf8_as_1251_lost_98,  // UTF-8 read as Windows-1251, the bytes 0x98 it leaves undefined dropped or made U+FFFD
  mac_as_1251,
  cp1125_as_1251,
  cp1251_as_mac,
};

// The two encodings of a wrong reading, by the names the conversions use ("utf-8", "windows-1251", "latin-1", ...).
struct MisreadingNames {
  std::string_view written;  // what the bytes were
  std::string_view read_as;  // what they were taken for
  std::string_view lost;     // bytes that the reading lost ("0x98"), or empty
};
MisreadingNames names_of(Misreading m);

// What an undone step costs: the model must find the repaired text this many nats likelier than the text as it is,
// for each wrong reading undone. Tuned on the training part of the corpus (bench/detect/accuracy.py --part training).
inline constexpr double kStepCost = 5.0;

// The most a repaired text may cost per character, in nats, to count as natural text. Tuned with kStepCost.
inline constexpr double kNaturalCost = 3.75;

struct Repair {
  std::string text;                // UTF-8: the repaired text, or the text as it was when nothing was undone
  std::vector<Misreading> undone;  // the wrong readings undone, in the order they happened; empty: text left as it is
};

// `utf8` is the text as it is now. Text that is not UTF-8 is left as it is. Never fails. (The costs are for tuning.)
Repair repair(std::string_view utf8, double step_cost = kStepCost, double natural_cost = kNaturalCost);

// Repair of a text that comes in pieces, in memory bounded whatever its length (about 1.2 MiB at most). Feeding
// the whole text at once, or in pieces of any sizes, gives what repair() gives for it.
//   detect::Repairer r;
//   std::string out;
//   while (read a piece) { r.feed(piece, out); write out; out.clear(); }
//   r.finish(out); write out;   r.undone(): the chain undone, empty when none was
class Repairer {
 public:
  explicit Repairer(double step_cost = kStepCost, double natural_cost = kNaturalCost)
      : step_cost_(step_cost), natural_cost_(natural_cost) {}
  // Takes the next piece of the text, and appends to `out` as much of the repaired text as is settled.
  void feed(std::string_view piece, std::string& out);
  // The text has ended: appends the rest of the repaired text to `out`.
  void finish(std::string& out);
  // The wrong readings undone, in the order they happened; empty when the text was left as it is.
  const std::vector<Misreading>& undone() const { return undone_; }

 private:
  enum class State : unsigned char { kChoosing, kPassing, kUndoing };
  void settle_blocks(bool at_end, std::string& out);
  void undo_block(std::string_view block, std::string& out);

  double step_cost_, natural_cost_;
  State state_ = State::kChoosing;
  std::string pending_;                          // the text from offset_ on that is not settled yet
  unsigned long long offset_ = 0;                // where pending_ begins in the text
  std::size_t first_upper_ = std::string::npos;  // in pending_: the first byte above 0x7F, once seen
  std::vector<Misreading> chain_, undone_;
  std::string scratch_;
};

// "utf-8 read as windows-1251, then utf-8 read as latin-1"; "utf-8 read as windows-1251, 0x98 lost"; "" for no steps.
std::string describe(std::span<const Misreading> steps);

}  // namespace detect
