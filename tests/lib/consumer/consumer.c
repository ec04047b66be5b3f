// SPDX-License-Identifier: MIT
#include <kestrelon.h>
#include <stdio.h>
#include <string.h>

// Exits 0 only when detection succeeds and names koi8-r; sizeof minus one keeps the terminating
// NUL out of the input.
int main(void) {
  kestrelon_detection d;
  const char koi8[] = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2!";
  if (kestrelon_detect(koi8, sizeof koi8 - 1, &d) != KESTRELON_OK) return 1;
  printf("%s %s\n", d.encoding, d.language);
  return strcmp(d.encoding, "koi8-r") == 0 ? 0 : 1;
}
