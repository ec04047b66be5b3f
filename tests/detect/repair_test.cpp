// SPDX-License-Identifier: MIT
// Mojibake repair: damage made by glibc iconv (the text written in one encoding, read as another), undone; text that
// is fine left as it is.

#include "detect/repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/conv/oracle.h"

namespace {

using detect::Misreading;

// iconv's names of a wrong reading's encodings.
std::pair<const char*, const char*> iconv_names(Misreading m) {
  switch (m) {
    case Misreading::utf8_as_1251:
      return {"UTF-8", "CP1251"};
    case Misreading::utf8_as_koi8r:
      return {"UTF-8", "KOI8-R"};
    case Misreading::utf8_as_latin1:
      return {"UTF-8", "LATIN1"};
    case Misreading::koi8r_as_1251:
      return {"KOI8-R", "CP1251"};
    case Misreading::cp1251_as_koi8r:
      return {"CP1251", "KOI8-R"};
    case Misreading::cp1251_as_866:
      return {"CP1251", "CP866"};
    case Misreading::cp866_as_1251:
      return {"CP866", "CP1251"};
    case Misreading::koi8u_as_1251:
      return {"KOI8-U", "CP1251"};
    case Misreading::cp1251_as_latin1:
      return {"CP1251", "CP1252"};
    case Misreading::koi8r_as_latin1:
      return {"KOI8-R", "CP1252"};
    case Misreading::cp866_as_437:
      return {"CP866", "CP437"};
    case Misreading::mac_as_1251:
      return {"MAC-CYRILLIC", "CP1251"};
    case Misreading::cp1125_as_1251:
      return {"CP1125", "CP1251"};
    case Misreading::cp1251_as_mac:
      return {"CP1251", "MAC-CYRILLIC"};
    case Misreading::utf8_as_1251_lost_98:
      break;  // iconv cannot make it: rows of its own below
  }
  return {};
}

std::string damage(std::string text, const std::vector<Misreading>& chain) {
  for (Misreading m : chain) {
    const auto [written, read_as] = iconv_names(m);
    const auto bytes = iconv_convert("UTF-8", written, text);
    const auto misread = bytes ? iconv_convert(read_as, "UTF-8", *bytes) : std::nullopt;
    if (!misread) throw std::runtime_error("iconv cannot make the damage for " + text);
    text = *misread;
  }
  return text;
}

constexpr const char* kPangram = "Съешь же ещё этих мягких французских булок, да выпей чаю";

TEST(Repair, UndoesEachWrongReadingAndChainsOfTwo) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<Misreading> chain;
  };
  const Case cases[] = {
      {"UTF-8 read as 1251", "Привет, мир", {Misreading::utf8_as_1251}},
      {"UTF-8 read as KOI8-R", "Привет, мир", {Misreading::utf8_as_koi8r}},
      {"UTF-8 read as Latin-1 (C1 controls)", "Привет, мир", {Misreading::utf8_as_latin1}},
      {"KOI8-R read as 1251", kPangram, {Misreading::koi8r_as_1251}},
      {"1251 read as KOI8-R", kPangram, {Misreading::cp1251_as_koi8r}},
      {"1251 read as 866", kPangram, {Misreading::cp1251_as_866}},
      {"866 read as 1251", kPangram, {Misreading::cp866_as_1251}},
      {"866 read as 1251, a short greeting", "Привет, как дела?", {Misreading::cp866_as_1251}},
      // A short word whose letter pairs cost more than natural text's on average, but which is a common word.
      {"866 read as 1251, one short word", "+-> src/Makefile.in\n; Любая Win ", {Misreading::cp866_as_1251}},
      // Words run together in a name, as code has them: each a common word.
      {"866 read as 1251, words run together", "fw glitch.  // ВобласцьАбоКрай\n    <td>", {Misreading::cp866_as_1251}},
      {"Ukrainian, KOI8-U read as 1251", "Ґанок, їжак і єдність", {Misreading::koi8u_as_1251}},
      {"1251 read as 1252", "Привет, мир", {Misreading::cp1251_as_latin1}},
      {"KOI8-R read as Latin-1", kPangram, {Misreading::koi8r_as_latin1}},
      {"866 read as 437", kPangram, {Misreading::cp866_as_437}},
      {"Ukrainian, Mac Cyrillic read as 1251", "ПЕРЕКЛАД УКРАЇНСЬКОЮ ДЛЯ ПАКЕТУ", {Misreading::mac_as_1251}},
      {"1251 read as Mac Cyrillic", "Создание нового раздела", {Misreading::cp1251_as_mac}},
      // Mac Cyrillic and 1251 share the lower-case letters but я and the Ukrainian ones: the damage is a letter or
      // two in a word, or a sign stuck to a word where its capital was.
      {"Mac Cyrillic read as 1251, only я differs", "не так, как ожидается", {Misreading::mac_as_1251}},
      {"Mac Cyrillic read as 1251, only і differs", "створити файл із вказаною назвою", {Misreading::mac_as_1251}},
      {"Mac Cyrillic read as 1251, a capital", "вашем пакете. Все инструкции", {Misreading::mac_as_1251}},
      // A one-letter word whose capital became a sign that stands alone ("‚ этих"), and guillemets that became
      // capitals stuck to a word ("ЗXИ").
      {"Mac Cyrillic read as 1251, a one-letter word", "пакетов с исходным кодом. В этих", {Misreading::mac_as_1251}},
      {"Mac Cyrillic read as 1251, guillemets", "по смещению X в «X»; возможно, в", {Misreading::mac_as_1251}},
      // Both ways between Mac Cyrillic and 1251 give a capital for the sign: the common words tell which ("От" and
      // "Эт" cost the same in letter pairs; "Открыть" is a word, "Эткрыть" is not).
      {"1251 read as Mac Cyrillic, a word's capital", "Открыть файл", {Misreading::cp1251_as_mac}},
      {"1251 read as Mac Cyrillic, a sentence's capital", "Число строк журнала", {Misreading::cp1251_as_mac}},
      // DOS 1125 and 866 differ at і and ў: the word tells which.
      {"Belarusian, DOS 1125 read as 1251", "Паштовы індэкс", {Misreading::cp1125_as_1251}},
      {"Ukrainian, DOS 1125 read as 1251", "Ґанок, їжак і єдність", {Misreading::cp1125_as_1251}},
      {"ALL CAPS, 1251 read as KOI8-R", "ЯВЛЯЕТСЯ ОШИБКОЙ", {Misreading::cp1251_as_koi8r}},
      {"ALL CAPS, KOI8-R read as 1251", "ЯВЛЯЕТСЯ ОШИБКОЙ", {Misreading::koi8r_as_1251}},
      // A word in code that a page swapping the cases turned into capitals: the capitals may be fine as they are
      // ("// ЖЕНЩ" stays), but not when they are no common word and the reading gives only common ones.
      {"a word in code, KOI8-R read as 1251", "case 0: // ключа", {Misreading::koi8r_as_1251}},
      {"Ukrainian, UTF-8 read as 1251", "Ґанок, їжак і єдність", {Misreading::utf8_as_1251}},
      {"Ukrainian, UTF-8 read as KOI8-R", "Ґанок, їжак і єдність", {Misreading::utf8_as_koi8r}},
      {"mixed Latin, UTF-8 read as 1251", "ошибка: file not found (код 2)", {Misreading::utf8_as_1251}},
      {"UTF-8 twice, as 1251", "Привет, народ", {Misreading::utf8_as_1251, Misreading::utf8_as_1251}},
      {"UTF-8 twice, as Latin-1", "Привет, народ", {Misreading::utf8_as_latin1, Misreading::utf8_as_latin1}},
      {"UTF-8 as 1251, then as Latin-1", "Привет, народ", {Misreading::utf8_as_1251, Misreading::utf8_as_latin1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string damaged = damage(c.text, c.chain);
    ASSERT_NE(damaged, c.text);
    const detect::Repair r = detect::repair(damaged);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.undone, c.chain);
  }
}

// What iconv cannot make: bytes that 1251 leaves undefined, taken as the C1 control of the same number (Windows),
// and Latin-1 with Windows-1252's signs.
TEST(Repair, UndoesReadingsThroughUndefinedBytesAndWindowsSigns) {
  struct Case {
    const char* label;
    const char* damaged;
    const char* text;
    std::vector<Misreading> undone;
  };
  const Case cases[] = {
      // "И" is D0 98 in UTF-8, and 0x98 is a hole in 1251.
      {"0x98 in 1251, ALL CAPS", "Р\u0098Р—Р’Р•РЎРўР\u0098РЇ", "ИЗВЕСТИЯ", {Misreading::utf8_as_1251}},
      {"0x98 in 1251, a word", "Р\u0098РІР°РЅ РїСЂРёС€С‘Р»", "Иван пришёл", {Misreading::utf8_as_1251}},
      {"1252's signs", "ÐŸÑ€Ð¸Ð²ÐµÑ‚", "Привет", {Misreading::utf8_as_latin1}},
      {"0x98 lost", "РР—Р’Р•РЎРўРРЇ", "ИЗВЕСТИЯ", {Misreading::utf8_as_1251_lost_98}},
      {"0x98 lost before a blank and at the end",
       "РР—Р’Р•РЎРўРРЇ Р РќРћР’РћРЎРўР",
       "ИЗВЕСТИЯ И НОВОСТИ",
       {Misreading::utf8_as_1251_lost_98}},
      {"0x98 made U+FFFD", "Р\uFFFDРІР°РЅ РїСЂРёС€С‘Р»", "Иван пришёл", {Misreading::utf8_as_1251_lost_98}},
      {"866's Ш (0x98) read as 1251's C1 control", "\u0098€ђЋЉЂџ", "ШИРОКАЯ", {Misreading::cp866_as_1251}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const detect::Repair r = detect::repair(c.damaged);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.undone, c.undone);
  }
}

TEST(Repair, LeavesTextThatIsFineAsItIs) {
  const char* const cases[] = {
      "Привет, мир",
      "ведь",
      "ЯВЛЯЕТСЯ ОШИБКОЙ",
      "Ґанок, їжак і єдність",
      "Ўладзімір, беларуская мова",
      "café, naïve, résumé, Müller über Straße",
      "Цена: 100 €, «кавычки» — и тире…",
      // Signs where text that is fine has them: guillemets around words, signs set apart between blanks.
      "«Вход» и «Выход»",
      "Москва — столица • № 5 § 3 ± 2 × 4",
      "„Да“, — сказал он",
      "ВобласцьАбоКрай",
      "╔══════╗ рамка ║ таблица",
      "plain ASCII: nothing to do",
      "ЖЕНЩ",
      // A word that comes again is no more evidence than it was the first time.
      "ЖЕНЩ. ЖЕНЩ",
      "ЖЕНЩ ЖЕНЩ ЖЕНЩ ЖЕНЩ\n",
      "ЖЕНЩИНА",
      "ОШИБКА",
      // The ASCII around a word is the same in every reading: it must not tip the judgement of the word.
      "ЖЕНЩ\n",
      "ЖЕНЩ\r\n",
      "ЖЕНЩ ",
      "ЖЕНЩ.",
      "ЖЕНЩ!\n",
      " ЖЕНЩ",
      "\tЖЕНЩ, 12\r\n",
      "(ЖЕНЩ)",
      "ЖЕНЩ\n\n\n",
      "ЖЕНЩИНА\n",
      "ОШИБКА: 404\r\n",
      "ВЫХОД.\n",
      "ЯВЛЯЕТСЯ ОШИБКОЙ\n",
      "Привет, мир\r\n",
      "// ЗАМЕЧАНИЕ\n",
      "Grüße aus München",
      // Text in a Latin script whose accented letters a page reading would turn into Cyrillic ones.
      "mise à jour en avance rapide.",
      "es à jou",
      "gegeben werden\nÜ",
      "HSTS (é",
      "», « man -k X » ou « info X ».",
      "",
      "\xFF\xFE not UTF-8 at all \xD0",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const detect::Repair r = detect::repair(text);
    EXPECT_EQ(r.text, text);
    EXPECT_TRUE(r.undone.empty());
  }
}

// Damage of a kind repair does not undo: left as it is, rather than "repaired" into other wrong text by a reading
// that looks like it. And text that is fine stays so only because an undone step must pay its cost and give natural
// text: with the rule loosened, each row would be changed (so the rows pin the rule).
TEST(Repair, LeavesDamageItDoesNotModelAndTextThatIsFineAsTheyAre) {
  auto misread = [](const char* text, const char* written, const char* read_as) {
    const auto bytes = iconv_convert("UTF-8", written, text);
    return *iconv_convert(read_as, "UTF-8", *bytes);
  };
  auto twice_koi8 = [&](const char* text) {
    return misread(misread(text, "CP1251", "KOI8-R").c_str(), "CP1251", "KOI8-R");
  };
  struct Case {
    const char* label;
    std::string text;
    bool changed_by_a_loose_rule;
  };
  const Case cases[] = {
      {"short ALL CAPS", "ЖЕНЩ", true},
      {"UTF-8 read as 866", misread("Привет, народ. Как дела?", "UTF-8", "CP866"), false},
      {"ISO 8859-5 read as 1251", misread(kPangram, "ISO-8859-5", "CP1251"), true},
      {"KOI8-R read as 866", misread(kPangram, "KOI8-R", "CP866"), false},
      // Two pages read as others: a single reading undone gives other wrong text, which must not be taken.
      {"1251 read as KOI8-R twice", twice_koi8("для X элементов\n  config.guess -"), false},
      {"1251 read as KOI8-R twice, short", twice_koi8("сталий операнд X"), false},
      {"1251 read as KOI8-R twice, ALL CAPS", twice_koi8("ЗНАЧЕНИЕ\nС ЭТОЙ НАСТРОЙКОЙ, НАЧА"), false},
      {"Latin-1 text", "Grüße aus München, schöne Straße", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const detect::Repair r = detect::repair(c.text);
    EXPECT_EQ(r.text, c.text);
    EXPECT_TRUE(r.undone.empty());
    if (c.changed_by_a_loose_rule) {
      EXPECT_NE(detect::repair(c.text, 0.0, 100.0).text, c.text) << "the row no longer shows the rule at work";
    }
  }
}

// A long text is judged on a window from its first character above U+007F: a long ASCII beginning does not decide,
// and a chain the window chose that the whole cannot undo leaves the whole to be judged.
TEST(Repair, LongTextsAreJudgedPastTheirASCIIBeginning) {
  const std::string ascii(40000, 'a');
  std::string russian;
  while (russian.size() < 40000) russian += std::string(kPangram) + ". ";
  const std::string damaged = damage(russian, {Misreading::utf8_as_1251});
  std::string greeting;  // its twice-damaged form has no byte glibc's 1251 leaves undefined
  while (greeting.size() < 40000) greeting += "Привет, народ. ";
  const std::string twice = damage(greeting, {Misreading::utf8_as_1251, Misreading::utf8_as_1251});
  const std::string twice_latin = damage(greeting, {Misreading::utf8_as_1251, Misreading::utf8_as_latin1});
  // Blocks of 64 KiB end after the first ASCII byte from each multiple of 64 KiB on: one that the chain cannot be
  // undone on is left as it is, the others are undone. The damage is iconv's, so iconv undoes a block of it too.
  ASSERT_GT(damaged.size(), 64u * 1024);
  std::size_t block = 64 * 1024;
  while (static_cast<unsigned char>(damaged[block - 1]) >= 0x80) ++block;
  const std::string first_block = *iconv_convert("UTF-8", "CP1251", damaged.substr(0, block));
  const std::string short_damage = damaged.substr(0, damaged.find(". ", 30000) + 2);
  struct Case {
    const char* label;
    std::string damaged;
    std::string text;
    std::vector<Misreading> undone;
  };
  const Case cases[] = {
      {"ASCII, then damage", ascii + damaged, ascii + russian, {Misreading::utf8_as_1251}},
      {"damage, then a character that cannot be undone, in the same block",
       short_damage + "\u4E2D",
       short_damage + "\u4E2D",
       {}},
      {"damage, then a character that cannot be undone, in the next block",
       damaged + "\u4E2D",
       first_block + damaged.substr(block) + "\u4E2D",
       {Misreading::utf8_as_1251}},
      {"fine", ascii + russian, ascii + russian, {}},
      // The window must end where every layer of the damage ends a character, or the inner layer cannot be read.
      {"UTF-8 twice, as 1251", twice, greeting, {Misreading::utf8_as_1251, Misreading::utf8_as_1251}},
      {"UTF-8 as 1251, then as Latin-1", twice_latin, greeting, {Misreading::utf8_as_1251, Misreading::utf8_as_latin1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const detect::Repair r = detect::repair(c.damaged);
    EXPECT_TRUE(r.text == c.text);
    EXPECT_EQ(r.undone, c.undone);
  }
}

// A stream repaired piece by piece gives what the whole text gives, whatever the pieces' sizes.
TEST(Repair, AStreamInPiecesGivesWhatTheWholeTextGives) {
  std::string russian;
  while (russian.size() < 150000) russian += std::string(kPangram) + ". ";
  const std::string damaged = damage(russian, {Misreading::utf8_as_1251});
  std::string greeting;  // its twice-damaged form has no byte glibc's 1251 leaves undefined
  while (greeting.size() < 60000) greeting += "Привет, народ. ";
  const std::string texts[] = {
      damaged,
      std::string(70000, 'a') + damaged,
      damaged + "\u4E2D" + damaged,
      russian,
      damage(greeting, {Misreading::utf8_as_1251, Misreading::utf8_as_1251}),
      "РџСЂРёРІРµС‚, РјРёСЂ",
      std::string(300, 'a') + "РџСЂРёРІРµС‚",
  };
  for (const std::string& text : texts) {
    const detect::Repair whole = detect::repair(text);
    for (const std::size_t piece : {1u, 7u, 4096u, 65537u}) {
      SCOPED_TRACE(std::to_string(text.size()) + " bytes in pieces of " + std::to_string(piece));
      detect::Repairer repairer;
      std::string out;
      for (std::size_t at = 0; at < text.size(); at += piece)
        repairer.feed(std::string_view(text).substr(at, piece), out);
      repairer.finish(out);
      EXPECT_TRUE(out == whole.text);
      EXPECT_EQ(repairer.undone(), whole.undone);
    }
  }
}

TEST(Repair, DescribesTheChainInTheOrderItHappened) {
  const Misreading chain[] = {Misreading::utf8_as_1251, Misreading::utf8_as_latin1};
  EXPECT_EQ(detect::describe(chain), "utf-8 read as windows-1251, then utf-8 read as latin-1");
  const Misreading lost[] = {Misreading::utf8_as_1251_lost_98};
  EXPECT_EQ(detect::describe(lost), "utf-8 read as windows-1251, 0x98 lost");
  EXPECT_EQ(detect::describe({}), "");
}

}  // namespace
