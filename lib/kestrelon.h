// SPDX-License-Identifier: MIT
#pragma once
/* libkestrelon: the program's conversion, detection and mojibake repair for other programs, in C.
 *
 * Encodings are named by strings, as the tool's -f and -t take them ("windows-1251", "cp866", "KOI8-R", "utf-8",
 * "utf-16le", ...; kestrelon_encoding_count and kestrelon_encoding_name list the canonical names). The detector's
 * answer is a string too, and "unknown" is an answer: new encodings and new verdicts need no change here.
 *
 *   kestrelon_converter* c = NULL;
 *   if (kestrelon_converter_new("cp866", "utf-8", KESTRELON_STRICT, 0, &c) != KESTRELON_OK) ...
 *   char* out = malloc(kestrelon_converter_max_output(c, piece_size));
 *   for (each piece) {
 *     size_t written = 0;
 *     int status = kestrelon_converter_feed(c, piece, n, out, room, &written);
 *     fwrite(out, 1, written, stdout);
 *     if (status != KESTRELON_OK) ... kestrelon_converter_position(c) is where the input went wrong ...
 *   }
 *   kestrelon_converter_finish(c, out, room, &written); ...
 *   kestrelon_converter_free(c);
 *
 * Every function may be called from any thread; a converter or an incremental detector is used by one thread at a
 * time. No function prints, exits or throws. */

#include <stddef.h>
#include <stdint.h>

#if defined(KESTRELON_BUILDING)
#define KESTRELON_API __attribute__((visibility("default")))
#else
#define KESTRELON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call says about how it went. */
typedef enum kestrelon_status {
  KESTRELON_OK = 0,
  KESTRELON_MALFORMED = 1,        /* the input is not well-formed in its encoding from the position on */
  KESTRELON_UNMAPPABLE = 2,       /* the character at the position has no place in the target encoding */
  KESTRELON_UNKNOWN_ENCODING = 3, /* a name that names no encoding */
  KESTRELON_SMALL_BUFFER = 4,     /* the output buffer has less room than kestrelon_converter_max_output asks */
  KESTRELON_NO_MEMORY = 5,
  KESTRELON_BAD_ARGUMENT = 6 /* a null pointer where one is not allowed, an unknown policy or flag */
} kestrelon_status;

/* What becomes of characters the target lacks and of malformed input, as the tool's options say it. */
typedef enum kestrelon_errors {
  KESTRELON_STRICT = 0,  /* either is a refusal that says where (the tool without options) */
  KESTRELON_IGNORE = 1,  /* both are dropped and counted (-c) */
  KESTRELON_BEST_FIT = 2 /* a character the target lacks is written as its look-alike, else '?'; malformed input
                            is a refusal (--subst=best-fit) */
} kestrelon_errors;

/* Flags for kestrelon_converter_new. */
#define KESTRELON_WRITE_BOM 1u /* start UTF-8 or UTF-16 output with a byte-order mark */

/* "0.1.0": the library's version, which the SONAME's number follows for changes that break callers. */
KESTRELON_API const char* kestrelon_version(void);

/* The encodings a converter knows, by canonical name, in the order a list shows them. Names stay valid for the
 * life of the process; index out of range gives NULL. */
KESTRELON_API size_t kestrelon_encoding_count(void);
KESTRELON_API const char* kestrelon_encoding_name(size_t index);
/* The canonical name of what `name` names (an alias, any letter case), or NULL when it names none:
 *   kestrelon_encoding_canonical("CP1251") -> "windows-1251" */
KESTRELON_API const char* kestrelon_encoding_canonical(const char* name);

/* ---- conversion ------------------------------------------------------------------------------------------------ */

/* From any encoding to any other, for input that arrives in pieces cut anywhere: what a piece leaves open (a
 * cut-off UTF-8 sequence, half a byte-order mark) is carried into the next. A byte-order mark at the start of UTF-8
 * or UTF-16 input is not converted into a character. */
typedef struct kestrelon_converter kestrelon_converter;

/* KESTRELON_OK and *out set, or KESTRELON_UNKNOWN_ENCODING, KESTRELON_BAD_ARGUMENT, KESTRELON_NO_MEMORY and *out
 * NULL. `errors` is a kestrelon_errors, `flags` 0 or KESTRELON_WRITE_BOM. */
KESTRELON_API int kestrelon_converter_new(const char* from, const char* to, int errors, unsigned flags,
                                          kestrelon_converter** out);
KESTRELON_API void kestrelon_converter_free(kestrelon_converter* converter); /* NULL is allowed */

/* Room the output needs for a piece of `piece_size` bytes, in feed and in finish (finish: max_output(c, 0)). */
KESTRELON_API size_t kestrelon_converter_max_output(const kestrelon_converter* converter, size_t piece_size);

/* Converts the next piece into `out` (at least kestrelon_converter_max_output(c, size) bytes), setting *written.
 * KESTRELON_MALFORMED or KESTRELON_UNMAPPABLE: a refusal; what comes before its position has been written, nothing
 * after it will be, and every later call gives the same refusal. */
KESTRELON_API int kestrelon_converter_feed(kestrelon_converter* converter, const void* data, size_t size, void* out,
                                           size_t out_size, size_t* written);
/* Ends the input: a sequence still open is malformed. */
KESTRELON_API int kestrelon_converter_finish(kestrelon_converter* converter, void* out, size_t out_size,
                                             size_t* written);

/* Input bytes taken in so far; after a refusal, the byte offset in the whole input where it starts. */
KESTRELON_API uint64_t kestrelon_converter_position(const kestrelon_converter* converter);
/* After KESTRELON_UNMAPPABLE: the character (a Unicode code point) that the target lacks; else 0. */
KESTRELON_API uint32_t kestrelon_converter_refused_character(const kestrelon_converter* converter);

typedef struct kestrelon_counts {
  uint64_t substituted;        /* characters written as a look-alike or '?' */
  uint64_t unmappable_skipped; /* characters dropped because the target lacks them */
  uint64_t malformed_skipped;  /* ill-formed parts of the input dropped */
} kestrelon_counts;
KESTRELON_API void kestrelon_converter_counts(const kestrelon_converter* converter, kestrelon_counts* counts);

/* ---- detection ------------------------------------------------------------------------------------------------- */

#define KESTRELON_NAME_SIZE 48

typedef struct kestrelon_detection {
  /* What the bytes are: "ascii", "utf-8", "utf-16le", "utf-16be", a code page ("windows-1251", "koi8-r", ...), or
   * "unknown" when they read as no text the detector knows (binary data among them). NUL-terminated. */
  char encoding[KESTRELON_NAME_SIZE];
  /* The name to give kestrelon_converter_new to read these bytes: "utf-8" for ASCII, "utf-16" for UTF-16 with a
   * byte-order mark, else `encoding`; "" when the encoding is "unknown" or one that is named but not converted
   * (the East Asian multi-byte encodings "shift_jis", "euc-jp", "gb18030", "big5", "euc-kr"). */
  char source[KESTRELON_NAME_SIZE];
  /* The language the text looks most like, "ru", "uk", "be", ...; "" for ASCII and for "unknown". */
  char language[KESTRELON_NAME_SIZE];
  /* The chance, 0 to 1, that this is the right reading; 0 for "unknown". */
  double confidence;
  /* 1 when the bytes begin with the encoding's byte-order mark (which is not part of the text), else 0. */
  int bom;
} kestrelon_detection;

/* Which encoding `size` bytes at `data` are in. Inputs up to 64 KiB are read whole, larger ones in samples.
 * KESTRELON_OK, or KESTRELON_BAD_ARGUMENT (data NULL with a size, result NULL), KESTRELON_NO_MEMORY. */
KESTRELON_API int kestrelon_detect(const void* data, size_t size, kestrelon_detection* result);

/* The detector for a stream: feed it pieces, then close it for the answer. It keeps the first
 * KESTRELON_DETECTOR_KEEP bytes, which the answer is made from; feed returns 1 once it has them all (more is
 * ignored), else 0, or a negative kestrelon_status on failure. close leaves it empty, for the next stream. */
#define KESTRELON_DETECTOR_KEEP (256u * 1024u)
typedef struct kestrelon_detector kestrelon_detector;
KESTRELON_API kestrelon_detector* kestrelon_detector_new(void); /* NULL: no memory */
KESTRELON_API void kestrelon_detector_free(kestrelon_detector* detector);
KESTRELON_API int kestrelon_detector_feed(kestrelon_detector* detector, const void* data, size_t size);
KESTRELON_API int kestrelon_detector_close(kestrelon_detector* detector, kestrelon_detection* result);

/* ---- repair ---------------------------------------------------------------------------------------------------- */

/* Mojibake undone: text in UTF-8 that went through wrong readings is given back as it was written; text that is
 * fine, or not UTF-8, stays as it is. Each undone step is described in words, in the order the damage happened:
 *   kestrelon_repair("РџСЂРёРІРµС‚") -> "Привет", 1 step: "utf-8 read as windows-1251" */
typedef struct kestrelon_repaired kestrelon_repaired;
/* NULL: no memory, or text NULL with a size. */
KESTRELON_API kestrelon_repaired* kestrelon_repair(const char* text, size_t size);
KESTRELON_API void kestrelon_repaired_free(kestrelon_repaired* repaired);
/* The text (UTF-8 when the input was; NUL-terminated besides), its size in bytes in *size when size is not NULL. */
KESTRELON_API const char* kestrelon_repaired_text(const kestrelon_repaired* repaired, size_t* size);
/* The steps undone (0: the text was left as it is), and step `index` in words (NULL when out of range). */
KESTRELON_API size_t kestrelon_repaired_steps(const kestrelon_repaired* repaired);
KESTRELON_API const char* kestrelon_repaired_step(const kestrelon_repaired* repaired, size_t index);

#ifdef __cplusplus
}
#endif
