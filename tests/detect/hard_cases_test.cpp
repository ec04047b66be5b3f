// SPDX-License-Identifier: MIT
// The cases that tell a detector apart, each written by iconv in its encoding: the detector is right when the
// reading it ranks first gives back exactly the text (two encodings that give the same text are both right).

#include <gtest/gtest.h>

#include "detect/standard.h"
#include "tests/detect/support.h"

namespace {

using detect_test::best_reading;
using detect_test::bytes;
using detect_test::detector;
using detect_test::encode;

struct HardCase {
  const char* name;
  const char* text;      // UTF-8
  const char* encoding;  // as iconv names it
};

const HardCase kHardCases[] = {
    // Windows-1251 capitals are KOI8-R's small letters and the other way round: case cannot tell them apart.
    {"ALL CAPS telegram, 1251", "СРОЧНО ВЫЕЗЖАЙТЕ МАМА БОЛЬНА", "CP1251"},
    {"ALL CAPS telegram, KOI8-R", "СРОЧНО ВЫЕЗЖАЙТЕ МАМА БОЛЬНА", "KOI8-R"},
    {"ALL CAPS heading, 1251", "ГЛАВА ПЕРВАЯ", "CP1251"},
    {"ALL CAPS heading, KOI8-R", "ГЛАВА ПЕРВАЯ", "KOI8-R"},
    {"ALL CAPS form field, 866", "ФАМИЛИЯ:", "CP866"},
    {"ALL CAPS form field, ISO 8859-5", "ФАМИЛИЯ:", "ISO-8859-5"},
    {"ALL CAPS with Ё, 866", "ЕЩЁ РАЗ", "CP866"},
    {"mixed case, 1251", "Привет, мир", "CP1251"},
    {"mixed case, KOI8-R", "Привет, мир", "KOI8-R"},
    {"mixed case, Mac Cyrillic", "Ярослав", "MAC-CYRILLIC"},
    // Mac Cyrillic reads 1251's К as a no-break space, which text seldom holds, and KOI8-R reads KOI8-U's є as ╓.
    {"a capital after a comment mark, 1251", "<!-- Кэш файлов", "CP1251"},
    {"a lone є, KOI8-U", "не є файлом", "KOI8-U"},

    // Eight bytes: one word.
    {"8-byte word, 1251", "документ", "CP1251"},
    {"8-byte word, KOI8-R", "документ", "KOI8-R"},
    {"8-byte word, 866", "документ", "CP866"},
    {"8-byte word, ISO 8859-5", "документ", "ISO-8859-5"},
    {"8-byte word, Mac Cyrillic", "документ", "MAC-CYRILLIC"},
    {"8-byte word in capitals, 1251", "ДОКУМЕНТ", "CP1251"},
    {"8-byte word in capitals, KOI8-R", "ДОКУМЕНТ", "KOI8-R"},
    {"8-byte word in capitals, ISO 8859-5", "ДОКУМЕНТ", "ISO-8859-5"},
    {"8 bytes of UTF-8: four letters", "Дома", "UTF-8"},
    {"8 bytes of UTF-16: four letters", "Дома", "UTF-16LE"},

    // Ukrainian ґ є і ї: KOI8-U has them where KOI8-R has box drawing.
    {"Ukrainian, KOI8-U", "Ґанок, їжак і євро", "KOI8-U"},
    {"Ukrainian capitals, KOI8-U", "ҐАНОК, ЇЖАК І ЄВРО", "KOI8-U"},
    {"Ukrainian word, KOI8-U", "Київ", "KOI8-U"},
    {"Ukrainian, 1251", "Ґанок, їжак і євро", "CP1251"},
    {"Ukrainian, DOS 1125", "Їжак і ґудзик", "CP1125"},
    {"Ukrainian capitals, DOS 1125", "ІНФОРМАЦІЯ", "CP1125"},
    // DOS 866 reads 1125's і as the Belarusian ў, but holds no Belarusian і: "ўнструкц" is no text of its own.
    {"8-byte Ukrainian word, DOS 1125", "інструкц", "CP1125"},
    {"8-byte Ukrainian word in capitals, DOS 1125", "ІНФОРМАЦ", "CP1125"},
    {"Russian in KOI8-U reads as in KOI8-R", "Съешь же ещё этих мягких булок", "KOI8-U"},
    {"Belarusian, 1251", "Беларуская мова ўжываецца штодня", "CP1251"},
    {"Belarusian, ISO 8859-5", "Беларуская мова ўжываецца штодня", "ISO-8859-5"},

    // DOS 866 text in frames: box drawing in 866 is capitals in 1251 and small letters in KOI8-R.
    {"866 frame", "╔═════════════╗\r\n║ Меню выбора ║\r\n╚═════════════╝", "CP866"},
    {"866 frame around capitals", "╔══════╗\r\n║ МЕНЮ ║\r\n╚══════╝", "CP866"},
    {"866 table", "┌─────┬──────────┐\r\n│ Имя │ Значение │\r\n└─────┴──────────┘", "CP866"},
    {"866 shading", "░░░▒▒▒▓▓▓ Загрузка ▓▓▓▒▒▒░░░", "CP866"},
    {"KOI8-R frame", "┌──────┐\n│ Итог │\n└──────┘", "KOI8-R"},

    // Latin around the Cyrillic, as in code.
    {"code comment, 1251", "if (n < 0) return -1;  // отрицательный размер", "CP1251"},
    {"code comment, KOI8-R", "if (n < 0) return -1;  // отрицательный размер", "KOI8-R"},
    {"code comment, 866", "if (n < 0) return -1;  // отрицательный размер", "CP866"},
    {"shell comment, KOI8-U", "# Зберегти файл і вийти\nexit 0", "KOI8-U"},
    {"Latin words in a sentence, 1251", "Откройте GIMP и выберите Filters > Blur", "CP1251"},

    // Unicode.
    {"UTF-8", "Привет, мир", "UTF-8"},
    {"UTF-16LE without a mark", "Привет, мир", "UTF-16LE"},
    {"UTF-16BE without a mark", "Привет, мир", "UTF-16BE"},
    {"UTF-16LE of ASCII", "Hello", "UTF-16LE"},
    {"UTF-8 of ALL CAPS Ukrainian", "ЇЖАК", "UTF-8"},
    {"UTF-8 with a Latin name", "Copyright 2003 Danilo Šegan <danilo@gnome.org>", "UTF-8"},
    {"866 that happens to be UTF-8", "рад", "CP866"},
    {"1251 capitals that happen to be UTF-8", "ЗІ ВІ", "CP1251"},
};

TEST(HardCases, TheFirstReadingGivesBackTheText) {
  for (const HardCase& c : kHardCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.text, c.encoding);
    EXPECT_EQ(best_reading(bytes), c.text);
    EXPECT_TRUE(detector().detect(bytes).text);
  }
}

struct NamedCase {
  const char* name;
  std::string bytes;
  const char* reading;  // what the detector must say first
  bool bom;
};

const NamedCase kNamedCases[] = {
    {"ASCII only", "Hello, world!\n", "ascii", false},
    {"empty", "", "ascii", false},
    {"ASCII with a Ctrl-Z at the end", "Old DOS file\r\n\x1A", "ascii", false},
    {"Ukrainian letters make KOI8-U", "\xEB\xC9\xA7\xD7", "koi8-u", false},  // "Київ"
    {"UTF-8 mark", "\xEF\xBB\xBFok", "utf-8", true},
    {"UTF-16LE mark", bytes("\xFF\xFEo\0k\0"), "utf-16le", true},
    {"UTF-16BE mark", bytes("\xFE\xFF\0o\0k"), "utf-16be", true},
    // A mark whose form cannot read the rest decides nothing: "яю" and more in 1251.
    {"1251 that begins like a UTF-16LE mark", "\xFF\xFE\xF0\xF2\xE0", "windows-1251", false},
    {"UTF-8 mark before bytes that are not UTF-8", "\xEF\xBB\xBF\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", false},
};

TEST(HardCases, ByName) {
  for (const NamedCase& c : kNamedCases) {
    SCOPED_TRACE(c.name);
    const detect::Detection d = detector().detect(c.bytes);
    ASSERT_FALSE(d.ranked.empty());
    EXPECT_EQ(detector().name(d.ranked.front()), c.reading);
    EXPECT_EQ(d.ranked.front().bom, c.bom);
    EXPECT_TRUE(d.text);
  }
}

// KOI8-RU reads KOI8-R's text the same and holds Belarusian і and ў besides: text that reads best as Belarusian but
// has neither is named for the more common page.
const NamedCase kSameTextCases[] = {
    {"Belarusian words without і or ў in KOI8-R", "\xE2\xC5\xCC\xC1\xD2\xD5\xD3\xCB\xC1\xD1 \xCD\xCF\xD7\xC1", "koi8-r",
     false},  // "Беларуская мова"
};

TEST(HardCases, OfPagesThatReadTheSameTextTheMoreCommonIsNamed) {
  const detect::Detector& standard = detect::standard_detector();
  for (const NamedCase& c : kSameTextCases) {
    SCOPED_TRACE(c.name);
    const detect::Detection d = standard.detect(c.bytes);
    ASSERT_FALSE(d.ranked.empty());
    EXPECT_EQ(standard.name(d.ranked.front()), c.reading);
  }
}

// The program's own detector, with every page of other scripts it reads.
const NamedCase kOtherScriptCases[] = {
    // Hebrew and Arabic read as Cyrillic are letters too (all capitals in KOI8-R): their own pages must read better.
    {"a sentence of Hebrew in Windows-1255",
     "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED, \xE6\xE4 \xE8\xF7\xF1\xE8 \xF7\xF6\xF8 \xE1\xF2\xE1\xF8\xE9\xFA.",
     "windows-1255", false},
    {"a sentence of Arabic in Windows-1256",
     "\xE3\xD1\xCD\xC8\xC7 \xC8\xC7\xE1\xDA\xC7\xE1\xE3\xA1 \xE5\xD0\xC7 \xE4\xD5 \xDA\xD1\xC8\xED \xDE\xD5\xED\xD1.",
     "windows-1256", false},
    // Lower-case Russian in KOI8-R is Greek capitals in Windows-1253: capitals inside a Greek word are rare.
    {"a word of KOI8-R after code", "X \xD0\xC1\xCB\xC5\xD4\xCF", "koi8-r", false},  // "X пакето"
    // Mojibake saved as UTF-8 is valid UTF-8 of odd characters: UTF-8 all the same (repair's to undo), not unknown.
    {"UTF-8 read as Windows-1251, saved as UTF-8",
     "\xD0\xA0\xD1\x9F\xD0\xA1\xD0\x82\xD0\xA0\xD1\x91\xD0\xA0\xD0\x86\xD0\xA0\xC2\xB5\xD0\xA1\xE2\x80\x9A, "
     "\xD0\xA0\xD1\x98\xD0\xA0\xD1\x91\xD0\xA1\xD0\x82",
     "utf-8", false},  // "Привет, мир"
};

TEST(HardCases, OtherScriptsAndOddUtf8AreReadAsWhatTheyAre) {
  const detect::Detector& standard = detect::standard_detector();
  for (const NamedCase& c : kOtherScriptCases) {
    SCOPED_TRACE(c.name);
    const detect::Detection d = standard.detect(c.bytes);
    ASSERT_FALSE(d.ranked.empty());
    EXPECT_EQ(standard.name(d.ranked.front()), c.reading);
    EXPECT_FALSE(d.unknown);
  }
}

}  // namespace
