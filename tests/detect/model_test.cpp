// SPDX-License-Identifier: MIT
// The language model as repairing mojibake will use it: text_cost judges text that is already decoded.

#include <gtest/gtest.h>

#include "detect/detect.h"

namespace {

using detect::Language;
using detect::text_cost;

TEST(Model, AllCapsCostsWhatLowerCaseDoes) {
  const double lower = text_cost("срочно выезжайте мама больна").cost;
  EXPECT_DOUBLE_EQ(text_cost("СРОЧНО ВЫЕЗЖАЙТЕ МАМА БОЛЬНА").cost, lower);
  EXPECT_DOUBLE_EQ(text_cost("Срочно выезжайте мама больна").cost, lower);  // a sentence may begin with a capital
}

struct Pair {
  const char* name;
  const char* right;
  const char* wrong;
};

// Each wrong text is the right one after a misstep that repairing undoes.
const Pair kPairs[] = {
    {"UTF-8 read as 1251", "Привет", "РџСЂРёРІРµС‚"},
    {"UTF-8 read as Latin-1", "Привет", "ÐŸÑ€Ð¸Ð²ÐµÑ‚"},
    {"KOI8-R read as 1251", "Привет, мир", "рТЙЧЕФ, НЙТ"},
    {"1251 read as KOI8-R", "Привет, мир", "оПХБЕР, ЛХП"},
    {"ALL CAPS KOI8-R read as 1251", "ПРИВЕТ МИР", "ртйчеф нйт"},
    {"ALL CAPS 1251 read as KOI8-R", "ПРИВЕТ МИР", "опхбер лхп"},
    {"1251 read as 866", "Привет", "╧ЁштхЄ"},
    {"case flipped inside words", "Привет", "пРИВЕТ"},
    {"lower case after two capitals", "ВСЁ", "ВСр"},
    {"a capital begins a word after lower case", "не является", "не Является"},
    {"Ukrainian letters as box drawing", "їжак і ґудзик", "╖жак ╕ ╜удзик"},
    {"a frame, not box drawing run together", "╔══════╗", "╔╤╧╙╘╒╓╗"},
};

TEST(Model, MisreadTextCostsMore) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    EXPECT_LT(text_cost(p.right).cost, text_cost(p.wrong).cost);
  }
}

struct LanguageCase {
  const char* text;
  Language language;
};

const LanguageCase kLanguages[] = {
    {"Съешь же ещё этих мягких французских булок", Language::russian},
    {"Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!", Language::ukrainian},
    {"У Іўі худы жвавы чорт у зялёнай камізэльцы", Language::belarusian},
};

TEST(Model, TellsTheLanguage) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_cost(c.text).language, c.language);
  }
}

TEST(Model, CountsCharactersAndBadBytes) {
  EXPECT_EQ(text_cost("Привет").characters, 6u);
  EXPECT_EQ(text_cost("").characters, 0u);
  EXPECT_DOUBLE_EQ(text_cost("").cost, 0.0);
  // A byte that is not UTF-8 counts as one character, and dearly.
  EXPECT_EQ(text_cost("a\xFF"
                      "b")
                .characters,
            3u);
  EXPECT_GT(text_cost("a\xFF"
                      "b")
                .cost,
            text_cost("a?b").cost);
}

}  // namespace
