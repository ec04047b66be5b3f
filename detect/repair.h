#pragma once
// Mojibake repair: text that went through wrong readings, each one bytes in one encoding read as another and saved
// again, is given back as it was written.
//
// The wrong readings it knows (table kMisreadings in repair.cpp): UTF-8 read as Windows-1251, as KOI8-R or as
// Latin-1 (with Windows-1252's signs in 0x80-0x9F); KOI8-R read as Windows-1251; Windows-1251 read as KOI8-R or as
// DOS 866. A chain is up to two of them (UTF-8 encoded twice is UTF-8 read as 1251 or Latin-1, twice). Undoing a
// reading writes the text back in the encoding it was read as (every character must be exactly there) and reads the
// bytes in the one they were written in (strict UTF-8; no byte the page leaves undefined). Of the text as it is and
// every chain that can be undone, the one the language model likes best wins, each undone step costing kStepCost
// nats, so that text that is fine stays as it is. Text without a character above U+007F is never changed. A text
// longer than 16 KiB is judged on 16 KiB from its first character above U+007F, and the chain chosen there is undone
// on the whole when the whole allows it (else the whole is judged), so that a long text costs little more than
// reading it a few times.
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
};

// The two encodings of a wrong reading, by the names the conversions use ("utf-8", "windows-1251", "latin-1", ...).
struct MisreadingNames {
  std::string_view written;  // what the bytes were
  std::string_view read_as;  // what they were taken for
};
MisreadingNames names_of(Misreading m);

// What an undone step costs: the model must find the repaired text this many nats likelier than the text as it is.
// Tuned on the training part of the corpus: at 5, at least 99.8 % of its undamaged samples of 16 bytes and more stay
// as they are, while a KOI8-R/1251 swap of 16 bytes is undone 96 % of the time.
inline constexpr double kStepCost = 5.0;

struct Repair {
  std::string text;                // UTF-8: the repaired text, or the text as it was when nothing was undone
  std::vector<Misreading> undone;  // the wrong readings undone, in the order they happened; empty: text left as it is
};

// `utf8` is the text as it is now. Text that is not UTF-8 is left as it is. Never fails. (`step_cost` is for tuning.)
Repair repair(std::string_view utf8, double step_cost = kStepCost);

// "utf-8 read as windows-1251, then utf-8 read as latin-1"; "" for no steps.
std::string describe(std::span<const Misreading> steps);

}  // namespace detect
