// SPDX-License-Identifier: MIT
/* The C API as a C program sees it, built against an installation through its pkg-config file
 * (tests/lib/installed_test.sh). glibc's iconv is the oracle for conversions; every piece size from 1 byte up
 * checks that a stream may be cut anywhere. Prints each failing case by its label; exit status 1 when one fails. */

#include <iconv.h>
#include <kestrelon.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

// Records a failure only when ok is zero, printing the case label and what was checked, and never
// stops the run, so one broken case cannot hide later ones; main turns any count into exit status
// 1.
static void check(int ok, const char* label, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAIL %s: %s\n", label, what);
    ++failures;
  }
}

/* The whole of `in` through glibc's iconv; the size, or (size_t)-1 when iconv refuses it. */
static size_t by_iconv(const char* from, const char* to, const char* in, size_t n, char* out, size_t room) {
  // iconv_open takes the target first and the source second, the reverse of this function's
  // parameter order.
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return (size_t)-1;
  char* src = (char*)in;
  char* dst = out;
  size_t left = n, space = room;
  // One call converts the whole input, so a refusal of any kind, including input cut off inside a
  // character, yields (size_t)-1; on success the size is room minus the space left, e.g. room 256
  // and space 240 give 16 bytes.
  size_t r = iconv(cd, &src, &left, &dst, &space);
  iconv_close(cd);
  return r == (size_t)-1 ? (size_t)-1 : room - space;
}

/* Through a converter in pieces of `piece` bytes; the status of the first refusal, the output in `out`. */
static int by_library(const char* from, const char* to, int errors, const char* in, size_t n, size_t piece, char* out,
                      size_t* size) {
  kestrelon_converter* c = NULL;
  // Made with flags 0; when it is refused, the status returns before anything is allocated and
  // *size is not set.
  int status = kestrelon_converter_new(from, to, errors, 0, &c);
  if (status != KESTRELON_OK) return status;
  // Sized for one piece, so every feed below gets the room max_output asks for; test_misuse shows
  // that a feed with less room is refused.
  size_t room = kestrelon_converter_max_output(c, piece);
  char* buffer = malloc(room);
  *size = 0;
  // Every piece is `piece` bytes except the last, which takes what remains: n 10 and piece 4 give
  // feeds of 4, 4 and 2 bytes at offsets 0, 4 and 8; the loop stops at the first status other than
  // KESTRELON_OK.
  for (size_t at = 0; at < n && status == KESTRELON_OK; at += piece) {
    size_t written = 0;
    status = kestrelon_converter_feed(c, in + at, n - at < piece ? n - at : piece, buffer, room, &written);
    // Appends after what earlier pieces produced, so out gathers the whole conversion while buffer
    // is reused for every call.
    memcpy(out + *size, buffer, written);
    *size += written;
  }
  // finish runs only after every feed succeeded, and writes into the same buffer of room bytes
  // before its output is appended.
  if (status == KESTRELON_OK) {
    size_t written = 0;
    status = kestrelon_converter_finish(c, buffer, room, &written);
    memcpy(out + *size, buffer, written);
    *size += written;
  }
  free(buffer);
  kestrelon_converter_free(c);
  return status;
}

// Each case spells its encodings twice because the library and glibc's iconv name them
// differently, as windows-1251 against CP1251.
struct ConvertCase {
  const char* label;
  const char* from; /* as the library takes it */
  const char* to;
  const char* iconv_from; /* as glibc's iconv takes it */
  const char* iconv_to;
  const char* input;
  size_t size;
};

// Expands a string literal into two initializers, the literal and its length without the
// terminating NUL, so embedded NULs keep their full size; it is meant only for literals, since
// sizeof of a pointer gives the pointer's size.
#define TEXT(s) s, sizeof(s) - 1
static const struct ConvertCase kConvertCases[] = {
    {"KOI8-R to UTF-8", "koi8-r", "utf-8", "KOI8-R", "UTF-8", TEXT("\xF0\xD2\xC9\xD7\xC5\xD4, world")},
    {"UTF-8 to Windows-1251", "utf-8", "windows-1251", "UTF-8", "CP1251",
     TEXT("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x84\x96 1")},
    {"DOS 866 by an alias, any case", "CP866", "UTF-8", "IBM866", "UTF-8", TEXT("\x8F\xE0\xA8\xA2\xA5\xE2\r\n")},
    {"UTF-8 with a four-byte character to UTF-16LE", "utf-8", "utf-16le", "UTF-8", "UTF-16LE",
     TEXT("a\xF0\x9F\x98\x80\xD0\xAF")},
    {"UTF-16BE with a surrogate pair to UTF-8", "utf-16be", "utf-8", "UTF-16BE", "UTF-8",
     TEXT("\x04\x2F\xD8\x3D\xDE\x00\x00\x61")},
    {"KOI8-U to ISO 8859-5", "koi8-u", "iso-8859-5", "KOI8-U", "ISO-8859-5", TEXT("\xA4\xA6\xA7\xB4\xB6\xF0")},
};

// For every case iconv supplies the expected bytes, then the library converts the same input
// strictly in each piece size from 1 byte to the whole input, so a 6-byte input is checked six
// times.
static void test_conversions(void) {
  char expected[256], got[256];
  for (size_t k = 0; k < sizeof kConvertCases / sizeof kConvertCases[0]; ++k) {
    const struct ConvertCase* c = &kConvertCases[k];
    size_t want = by_iconv(c->iconv_from, c->iconv_to, c->input, c->size, expected, sizeof expected);
    // When iconv refuses, want stays (size_t)-1 and the size comparison below cannot match, so the
    // case reports both failures.
    check(want != (size_t)-1, c->label, "iconv converts it");
    for (size_t piece = 1; piece <= c->size; ++piece) {
      size_t size = 0;
      int status = by_library(c->from, c->to, KESTRELON_STRICT, c->input, c->size, piece, got, &size);
      char what[64];
      snprintf(what, sizeof what, "same as iconv in pieces of %zu", piece);
      // A pass needs an OK status, the same length and the same bytes.
      check(status == KESTRELON_OK && size == want && memcmp(got, expected, want) == 0, c->label, what);
    }
  }
}

// What a single feed of the whole input plus finish should give under one error policy: status,
// output, where it stopped, the refused character and the counters.
struct PolicyCase {
  const char* label;
  const char* from;
  const char* to;
  int errors;
  const char* input;
  size_t size;
  int status;
  const char* output; /* what is written, before the refusal when there is one */
  size_t output_size;
  uint64_t position; /* of the refusal; for KESTRELON_OK the input's size */
  uint32_t refused;
  // Compared byte for byte with memcmp, so the table lists the three values in the struct's own
  // field order.
  kestrelon_counts counts;
};

// In refusing cases the position is the offset where the refused sequence starts, equal to the
// bytes written before it ("ab" gives 2); in accepting cases it is the input size, e.g. 1+3+1+1+1
// = 7 bytes for the ignore case.
static const struct PolicyCase kPolicyCases[] = {
    {"strict: a character 1251 lacks (CJK) is refused where it starts",
     "utf-8",
     "windows-1251",
     KESTRELON_STRICT,
     TEXT("ab\xE4\xB8\xADz"),
     KESTRELON_UNMAPPABLE,
     TEXT("ab"),
     2,
     0x4E2D,
     {0, 0, 0}},
    {"strict: malformed UTF-8 is refused where it starts",
     "utf-8",
     "koi8-r",
     KESTRELON_STRICT,
     TEXT("ab\xC0\xAFz"),
     KESTRELON_MALFORMED,
     TEXT("ab"),
     2,
     0,
     {0, 0, 0}},
    {"strict: a cut-off sequence at the end is malformed",
     "utf-8",
     "koi8-r",
     KESTRELON_STRICT,
     TEXT("ab\xD0"),
     KESTRELON_MALFORMED,
     TEXT("ab"),
     2,
     0,
     {0, 0, 0}},
    {"ignore: both are dropped and counted",
     "utf-8",
     "windows-1251",
     KESTRELON_IGNORE,
     TEXT("a\xE4\xB8\xAD"
          "b\xFF"
          "c"),
     KESTRELON_OK,
     TEXT("abc"),
     7,
     0,
     {0, 1, 1}},
    {"best-fit: a look-alike or '?', counted",
     "utf-8",
     "koi8-r",
     KESTRELON_BEST_FIT,
     TEXT("\xE4\xB8\xAD"),
     KESTRELON_OK,
     TEXT("?"),
     3,
     0,
     {1, 0, 0}},
    {"best-fit: malformed input is still refused",
     "utf-8",
     "koi8-r",
     KESTRELON_BEST_FIT,
     TEXT("a\xFF"),
     KESTRELON_MALFORMED,
     TEXT("a"),
     1,
     0,
     {0, 0, 0}},
};

// Each case is fed in one piece with room from max_output for its whole size, and finish runs only
// after an OK feed, getting whatever space out has left.
static void test_policies(void) {
  for (size_t k = 0; k < sizeof kPolicyCases / sizeof kPolicyCases[0]; ++k) {
    const struct PolicyCase* c = &kPolicyCases[k];
    kestrelon_converter* conv = NULL;
    check(kestrelon_converter_new(c->from, c->to, c->errors, 0, &conv) == KESTRELON_OK, c->label, "made");
    // A converter that was not made skips the remaining checks, its failure already recorded.
    if (conv == NULL) continue;
    char out[64];
    size_t room = kestrelon_converter_max_output(conv, c->size), written = 0, total = 0;
    // Feed is told it has room bytes, so room must fit within the 64 of out.
    check(room <= sizeof out, c->label, "room");
    int status = kestrelon_converter_feed(conv, c->input, c->size, out, room, &written);
    total = written;
    if (status == KESTRELON_OK) {
      status = kestrelon_converter_finish(conv, out + total, sizeof out - total, &written);
      total += written;
    }
    check(status == c->status, c->label, "status");
    check(total == c->output_size && memcmp(out, c->output, total) == 0, c->label, "output");
    // Position, refused character and counts are read after the run, so after a refusal they must
    // still describe that refusal.
    check(kestrelon_converter_position(conv) == c->position, c->label, "position");
    check(kestrelon_converter_refused_character(conv) == c->refused, c->label, "refused character");
    kestrelon_counts counts;
    kestrelon_converter_counts(conv, &counts);
    check(memcmp(&counts, &c->counts, sizeof counts) == 0, c->label, "counts");
    // A refused converter stays refused: one more plain byte must bring back the same status and
    // write nothing.
    if (c->status != KESTRELON_OK) {
      check(kestrelon_converter_feed(conv, "x", 1, out, sizeof out, &written) == c->status && written == 0, c->label,
            "a later call repeats the refusal");
    }
    kestrelon_converter_free(conv);
  }
}

static void test_misuse(void) {
  // Starts non-null so the check can see that a refused new sets the pointer to NULL rather than
  // leaving it as it was.
  kestrelon_converter* c = (kestrelon_converter*)1;
  check(kestrelon_converter_new("koi8-r", "no-such", 0, 0, &c) == KESTRELON_UNKNOWN_ENCODING && c == NULL,
        "an unknown name", "refused, no converter");
  check(kestrelon_converter_new("koi8-r", "utf-8", 7, 0, &c) == KESTRELON_BAD_ARGUMENT, "an unknown policy", "refused");
  check(kestrelon_converter_new("koi8-r", "utf-8", 0, 2, &c) == KESTRELON_BAD_ARGUMENT, "an unknown flag", "refused");
  check(kestrelon_converter_new("koi8-r", "utf-8", 0, 0, &c) == KESTRELON_OK, "a converter", "made");
  char out[4];
  size_t written = 99;
  // Four bytes of room for three bytes of input is less than max_output asks for, so feed must
  // refuse with KESTRELON_SMALL_BUFFER.
  check(kestrelon_converter_feed(c, "\xF0\xD2\xC9", 3, out, sizeof out, &written) == KESTRELON_SMALL_BUFFER,
        "less room than max_output", "refused before writing");
  check(kestrelon_converter_feed(c, NULL, 3, out, sizeof out, &written) == KESTRELON_BAD_ARGUMENT,
        "no data with a size", "refused");
  kestrelon_converter_free(c);
  // Freeing NULL is part of the tested contract and must not crash.
  kestrelon_converter_free(NULL);
  kestrelon_detection d;
  check(kestrelon_detect(NULL, 1, &d) == KESTRELON_BAD_ARGUMENT, "detect: no data with a size", "refused");
  // repair has no status to return, so a NULL text with a size is reported by a NULL result.
  check(kestrelon_repair(NULL, 1) == NULL, "repair: no text with a size", "refused");
}

static void test_with_bom(void) {
  kestrelon_converter* c = NULL;
  kestrelon_converter_new("koi8-r", "utf-8", KESTRELON_STRICT, KESTRELON_WRITE_BOM, &c);
  char out[64];
  size_t written = 0;
  kestrelon_converter_feed(c, "\xE1", 1, out, sizeof out, &written);
  size_t total = written;
  kestrelon_converter_finish(c, out + total, sizeof out - total, &written);
  total += written;
  // Five bytes are expected: the three-byte UTF-8 mark followed by a two-byte sequence for the one
  // input byte; return values are not checked, so this single comparison covers a failure
  // anywhere.
  check(total == 5 && memcmp(out, "\xEF\xBB\xBF\xD0\x90", 5) == 0, "KESTRELON_WRITE_BOM", "UTF-8 with a mark");
  kestrelon_converter_free(c);
}

static void test_names(void) {
  size_t n = kestrelon_encoding_count();
  check(n >= 11, "the list of encodings", "has the Cyrillic pages and Unicode");
  for (size_t k = 0; k < n; ++k) {
    // Each listed name must map to itself through canonical, so the list holds only canonical
    // spellings.
    const char* name = kestrelon_encoding_name(k);
    check(name != NULL && strcmp(kestrelon_encoding_canonical(name), name) == 0, "each listed name",
          "is its own canonical name");
  }
  // Index n is one past the last, so NULL marks the end of the list.
  check(kestrelon_encoding_name(n) == NULL, "a name past the list", "NULL");
  check(strcmp(kestrelon_encoding_canonical("CP1251"), "windows-1251") == 0, "an alias", "its canonical name");
  check(kestrelon_encoding_canonical("ebcdic-cyrillic-nonsense") == NULL, "no such encoding", "NULL");
  // strcmp compares byte by byte, so this asks only that the version sorts at or after "0.1.0" as
  // a string.
  check(strcmp(kestrelon_version(), "0.1.0") >= 0, "the version", "a version string");
}

// encoding is what was detected and source the name to convert with; they differ for ASCII, which
// converts as utf-8, and for marked UTF-16; language is empty when none is found.
struct DetectCase {
  const char* label;
  const char* input;
  size_t size;
  const char* encoding;
  const char* source;
  const char* language;
  int bom;
};

static const struct DetectCase kDetectCases[] = {
    {"KOI8-R Russian", TEXT("\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2! \xeb\xc1\xcb \xc4\xc5\xcc\xc1?"), "koi8-r",
     "koi8-r", "ru", 0},
    {"Windows-1251 Russian", TEXT("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xca\xe0\xea \xe4\xe5\xeb\xe0?"),
     "windows-1251", "windows-1251", "ru", 0},
    {"UTF-8 Ukrainian",
     TEXT("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd1\x96\xd1\x82, \xd1\x81\xd0\xb2\xd1\x96\xd1\x82\xd0\xb5!"), "utf-8",
     "utf-8", "uk", 0},
    {"UTF-8 with a byte-order mark", TEXT("\xEF\xBB\xBF\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"), "utf-8",
     "utf-8", "ru", 1},
    {"ASCII converts as UTF-8, no language", TEXT("plain text\n"), "ascii", "utf-8", "", 0},
    {"UTF-16 with a byte-order mark converts as utf-16", TEXT("\xFF\xFE\x1F\x04\x40\x04\x38\x04"), "utf-16le", "utf-16",
     "ru", 1},
    {"binary data is unknown", TEXT("\x00\x01\x02\x03\x00\x00\x7F\x45\x4C\x46\x00\x00"), "unknown", "", "", 0},
};

static void test_detection(void) {
  for (size_t k = 0; k < sizeof kDetectCases / sizeof kDetectCases[0]; ++k) {
    const struct DetectCase* c = &kDetectCases[k];
    kestrelon_detection d;
    check(kestrelon_detect(c->input, c->size, &d) == KESTRELON_OK, c->label, "detected");
    // The detected name is the failure text, so a wrong answer prints what was found.
    check(strcmp(d.encoding, c->encoding) == 0, c->label, d.encoding);
    check(strcmp(d.source, c->source) == 0, c->label, d.source);
    check(strcmp(d.language, c->language) == 0, c->label, d.language);
    check(d.bom == c->bom, c->label, "byte-order mark");
    int unknown = strcmp(c->encoding, "unknown") == 0;
    // An unknown result must have confidence exactly 0; any other must be above 0.5 and at most 1.
    check(unknown ? d.confidence == 0 : d.confidence > 0.5 && d.confidence <= 1, c->label, "confidence");

    /* The same through the incremental detector, a byte at a time; it can be used again after close. */
    kestrelon_detector* inc = kestrelon_detector_new();
    // Two rounds on one detector check that close leaves it ready for new input: both rounds must
    // match detect byte for byte.
    for (int round = 0; round < 2; ++round) {
      // Feed returns 0 while the detector still takes input; it returns 1 once full, as checked
      // below.
      for (size_t i = 0; i < c->size; ++i) check(kestrelon_detector_feed(inc, c->input + i, 1) == 0, c->label, "fed");
      kestrelon_detection e;
      check(kestrelon_detector_close(inc, &e) == KESTRELON_OK && memcmp(&d, &e, sizeof d) == 0, c->label,
            "the incremental detector agrees");
    }
    kestrelon_detector_free(inc);
  }
  // Four 64 KiB blocks of 'a', 256 KiB in all, must leave the detector full, and a further
  // one-byte feed must still report 1.
  kestrelon_detector* inc = kestrelon_detector_new();
  // static keeps the 64 KiB block off the stack.
  static char block[64 * 1024];
  memset(block, 'a', sizeof block);
  int done = 0;
  for (int k = 0; k < 4; ++k) done = kestrelon_detector_feed(inc, block, sizeof block);
  check(done == 1 && kestrelon_detector_feed(inc, block, 1) == 1, "the incremental detector", "says when it is full");
  kestrelon_detector_free(inc);
}

// steps is how many corrections repair reports, and first_step is NULL when none is expected.
struct RepairCase {
  const char* label;
  const char* input;
  size_t size;
  const char* output;
  size_t steps;
  const char* first_step;
};

static const struct RepairCase kRepairCases[] = {
    {"UTF-8 read as 1251", TEXT("\xd0\xa0\xd1\x9f\xd0\xa0\xc2\xb5\xd0\xa0\xc2\xb5"), "\xd0\x9f\xd0\xb5\xd0\xb5", 1,
     "utf-8 read as windows-1251"},
    {"UTF-8 read as 1251, a sentence",
     TEXT("\xd0\xa0\xd1\x9f\xd0\xa1\xd0\x82\xd0\xa0\xd1\x91\xd0\xa0\xd0\x86\xd0\xa0\xc2\xb5\xd0\xa1\xe2\x80\x9a, "
          "\xd0\xa0\xd1\x98\xd0\xa0\xd1\x91\xd0\xa1\xd0\x82"),
     "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80", 1, "utf-8 read as windows-1251"},
    {"text that is fine stays", TEXT("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"),
     "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 0, NULL},
    {"text that is not UTF-8 stays", TEXT("\xF0\xD2\xC9"), "\xF0\xD2\xC9", 0, NULL},
    {"empty text", TEXT(""), "", 0, NULL},
};

static void test_repair(void) {
  for (size_t k = 0; k < sizeof kRepairCases / sizeof kRepairCases[0]; ++k) {
    const struct RepairCase* c = &kRepairCases[k];
    kestrelon_repaired* r = kestrelon_repair(c->input, c->size);
    check(r != NULL, c->label, "repaired");
    if (r == NULL) continue;
    size_t size = 0;
    const char* text = kestrelon_repaired_text(r, &size);
    // Checked both by the size reported and by strcmp, so the text must also end in a NUL.
    check(size == strlen(c->output) && strcmp(text, c->output) == 0, c->label, "text");
    check(kestrelon_repaired_steps(r) == c->steps, c->label, "step count");
    if (c->first_step != NULL)
      check(strcmp(kestrelon_repaired_step(r, 0), c->first_step) == 0, c->label, kestrelon_repaired_step(r, 0));
    // Index steps is one past the last step, so NULL is expected; with no steps, index 0 is
    // already past the end.
    check(kestrelon_repaired_step(r, c->steps) == NULL, c->label, "no step past the last");
    kestrelon_repaired_free(r);
  }
}

// Every test runs whatever earlier ones found, so a single run reports all failing cases.
int main(void) {
  test_names();
  test_conversions();
  test_policies();
  test_misuse();
  test_with_bom();
  test_detection();
  test_repair();
  if (failures == 0) printf("libkestrelon %s: every case passed\n", kestrelon_version());
  return failures == 0 ? 0 : 1;
}
