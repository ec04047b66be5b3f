# SPDX-License-Identifier: MIT
"""Russian, Ukrainian and Belarusian text from Debian packages, split by document into a training part and an
evaluation part.

The language model (scripts/gen_detect_model.py) learns from the training part; the accuracy benchmark
(bench/detect/accuracy.py) draws its samples from the evaluation part. A document is a page of a manual, a chapter,
or one program's message catalogue; the split goes by a hash of the document's name, and a paragraph of the
evaluation part that also occurs in the training part is dropped, so no sentence is in both.

Sources (Debian 12 packages):
  ru  debian-faq-ru, developers-reference-ru, maint-guide-ru, gimp-help-ru (HTML pages);
      the Russian message catalogues of installed programs (/usr/share/locale/ru/LC_MESSAGES/*.mo)
  uk  gimp-help-uk, debian-edu-doc-legacy-uk (HTML pages, the latter cut at its headings);
      the Ukrainian message catalogues of installed programs (/usr/share/locale/uk/LC_MESSAGES/*.mo)
  be  libreoffice-l10n-be (its message catalogues and its registry of strings; taken from the package file, which
      apt-get downloads into build/corpus when the package is not installed); hunspell-be's word list (stems only,
      training part only: a word list has no sentences to test on)

Text in other scripts, for the detector's models of what is not Cyrillic (scripts/gen_detect_model.py, the foreign
model), from the message catalogues of installed programs, split by catalogue as above:
  de fr es it pl cs tr lt el   /usr/share/locale/LANG/LC_MESSAGES/*.mo, the translations
  he ar                        the same (Hebrew and Arabic, read in pages the program does not convert)
  en                           the same catalogues' English originals (those of the German ones)
  ja ko zh_CN zh_TW            /usr/share/locale/LANG/LC_MESSAGES/*.mo, the translations (the multi-byte forms)

Never read here: the Belarusian message catalogues of installed programs (/usr/share/locale/be*), fortunes-ru,
manpages-ru and manpages-uk; they are kept for judging the detector on text it has never seen.
"""

import glob
import gzip
import hashlib
import html.parser
import os
import re
import struct
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

LANGS = ("ru", "uk", "be")
FOREIGN_LANGS = ("en", "de", "fr", "es", "it", "pl", "cs", "tr", "lt", "el", "he", "ar")
CJK_LANGS = ("ja", "ko", "zh_CN", "zh_TW")

_HTML_SOURCES = {
    "ru": [
        ("debian-faq-ru", "/usr/share/doc/debian/FAQ/ru/*.ru.html"),
        ("developers-reference-ru", "/usr/share/developers-reference/ru/*.html"),
        ("maint-guide-ru", "/usr/share/doc/maint-guide-ru/html/*.ru.html"),
        ("gimp-help-ru", "/usr/share/gimp/2.0/help/ru/*.html"),
    ],
    "uk": [
        ("gimp-help-uk", "/usr/share/gimp/2.0/help/uk/*.html"),
        ("debian-edu-doc-legacy-uk", "/usr/share/doc/debian-edu-doc-legacy-uk/*.html"),
    ],
}
# Pages that repeat the others whole (the one-page edition of a manual) or hold no prose.
_SKIPPED_PAGES = {"developers-reference.html", "search.html", "genindex.html"}
# Documents longer than this are cut at their headings into several documents.
_SECTION_BYTES = 60000

_LIBREOFFICE_BE = "/usr/lib/libreoffice/program/resource/be/LC_MESSAGES"
_LIBREOFFICE_BE_REGISTRY = "/usr/lib/libreoffice/share/registry/res/registry_be.xcd"
_HUNSPELL_BE = "/usr/share/hunspell/be_BY.dic"

EVAL_SHARE = 5  # one document in EVAL_SHARE goes to the evaluation part


class _HtmlText(html.parser.HTMLParser):
    """Collects the text of a page as paragraphs; code blocks keep their lines. Headings start a new section."""

    _BLOCKS = {"p", "div", "li", "dt", "dd", "td", "th", "tr", "br", "h1", "h2", "h3", "h4", "h5", "h6", "title",
               "table", "ul", "ol", "dl", "blockquote", "section", "article", "caption", "figcaption", "hr"}
    _SKIP = {"script", "style", "head"}
    _HEADINGS = {"h1", "h2", "h3"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections = [[]]
        self.code = []  # the lines of code blocks (also in sections)
        self._current = []
        self._skip = 0
        self._pre = 0

    def _flush(self):
        text = "".join(self._current)
        self._current = []
        if self._pre:
            lines = [line.rstrip() for line in text.split("\n")]
            self.code.extend(line for line in lines if line.strip())
        else:
            lines = [" ".join(text.split())]
        self.sections[-1].extend(line for line in lines if line.strip())

    def handle_starttag(self, tag, attrs):
        if tag in self._SKIP:
            self._skip += 1
        elif tag == "pre":
            self._flush()
            self._pre += 1
        elif tag in self._BLOCKS:
            self._flush()
            if tag in self._HEADINGS:
                self.sections.append([])

    def handle_endtag(self, tag):
        if tag in self._SKIP:
            self._skip = max(0, self._skip - 1)
        elif tag == "pre":
            self._flush()
            self._pre = max(0, self._pre - 1)
        elif tag in self._BLOCKS:
            self._flush()

    def handle_data(self, data):
        if not self._skip:
            self._current.append(data)

    def close(self):
        super().close()
        self._flush()


def _html_documents(package, pattern):
    for path in sorted(glob.glob(pattern)):
        name = os.path.basename(path)
        if name in _SKIPPED_PAGES:
            continue
        parser = _HtmlText()
        with open(path, encoding="utf-8", errors="replace") as f:
            parser.feed(f.read())
        parser.close()
        # A long page becomes one document per group of sections of about _SECTION_BYTES.
        code = set(parser.code)
        part, size, index = [], 0, 0
        for section in parser.sections:
            part.extend(section)
            size += sum(len(line) for line in section)
            if size >= _SECTION_BYTES:
                yield f"{package}/{name}#{index}", part, [line for line in part if line in code]
                part, size, index = [], 0, index + 1
        if part:
            yield f"{package}/{name}#{index}", part, [line for line in part if line in code]


def _mo_strings(data, originals=False):
    """The translations of a compiled message catalogue (or its originals), in file order; plural forms one by one."""
    magic = struct.unpack_from("<I", data)[0]
    order = "<" if magic == 0x950412DE else ">"
    _, count, source, translations = struct.unpack_from(order + "4I", data, 4)
    if originals:
        for i in range(count):
            size, off = struct.unpack_from(order + "2I", data, source + 8 * i)
            for form in data[off:off + size].split(b"\0"):
                if form:
                    yield form.decode("utf-8", errors="replace")
        return
    entries = [struct.unpack_from(order + "2I", data, translations + 8 * i) for i in range(count)]
    header = next((data[off:off + size] for size, off in entries
                   if size and data[off:off + size].startswith(b"Project-Id")), b"")
    charset = re.search(rb"charset=([-\w]+)", header)
    encoding = charset.group(1).decode() if charset else "utf-8"
    for size, off in entries:
        raw = data[off:off + size]
        if raw.startswith(b"Project-Id") or not raw:
            continue
        for form in raw.split(b"\0"):
            yield form.decode(encoding, errors="replace")


_ACCELERATOR = re.compile(r"[_&~](?=\w)")
_FORMAT = re.compile(r"%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfgGcsp%]|\$\{?\w+\}?|\{\w*\}")
_MARKUP = re.compile(r"<[^>]{0,80}>")


def _clean_message(text):
    """A translated message as a reader sees it: no menu accelerators, no markup, format directives as a word."""
    text = _MARKUP.sub(" ", text)
    text = _FORMAT.sub("X", text)
    text = _ACCELERATOR.sub("", text)
    return [" ".join(line.split()) for line in text.split("\n") if line.strip()]


def _catalogue_documents(package, paths, originals=False):
    for path in sorted(paths):
        with open(path, "rb") as f:
            data = f.read()
        lines = []
        for message in _mo_strings(data, originals):
            lines.extend(_clean_message(message))
        yield f"{package}/{os.path.basename(path)}", lines, []


def _libreoffice_be_root():
    """Where libreoffice-l10n-be's files are: installed, or unpacked from the package file into build/corpus of this
    source tree (downloaded by apt-get once)."""
    if os.path.isdir(_LIBREOFFICE_BE):
        return "/"
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "corpus")
    root = os.path.join(cache, "libreoffice-l10n-be")
    if not os.path.isdir(os.path.join(root, _LIBREOFFICE_BE.lstrip("/"))):
        os.makedirs(cache, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=cache) as download:
            subprocess.run(["apt-get", "download", "-q", "libreoffice-l10n-be"], cwd=download, check=True,
                           stdout=subprocess.DEVNULL)
            deb = glob.glob(os.path.join(download, "*.deb"))[0]
            unpacked = tempfile.mkdtemp(dir=cache)
            subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
            os.replace(unpacked, root)
    return root


def _registry_documents(path):
    """The Belarusian strings of LibreOffice's registry: menu entries, commands, templates' names."""
    lines = []
    for element in ET.parse(path).iter():
        if element.tag.endswith("value") and element.text and any("\u0400" <= c <= "\u04ff" for c in element.text):
            lines.extend(_clean_message(element.text))
    yield "libreoffice-l10n-be/registry_be.xcd", lines, []


def _hunspell_stems(path):
    """hunspell-be's stems, one a line, without their affix flags (the first line is the count)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        next(f)
        words = [line.split("/")[0].strip() for line in f]
    return [w for w in words if w]


def documents(lang):
    """(name, paragraphs, lines of code among them) of every document of one language, in a fixed order."""
    for package, pattern in _HTML_SOURCES.get(lang, []):
        yield from _html_documents(package, pattern)
    if lang in ("ru", "uk"):
        yield from _catalogue_documents(f"{lang}-catalogues", glob.glob(f"/usr/share/locale/{lang}/LC_MESSAGES/*.mo"))
    if lang == "be":
        root = _libreoffice_be_root()
        yield from _catalogue_documents("libreoffice-l10n-be",
                                        glob.glob(os.path.join(root, _LIBREOFFICE_BE.lstrip("/"), "*.mo")))
        registry = os.path.join(root, _LIBREOFFICE_BE_REGISTRY.lstrip("/"))
        if not os.path.exists(registry):
            registry = os.path.join(root, "usr/lib/libreoffice/share/.registry/res/registry_be.xcd")
        yield from _registry_documents(registry)


def in_evaluation_part(name):
    digest = hashlib.sha256(name.encode("utf-8")).digest()
    return digest[0] % EVAL_SHARE == 0


def _normalise(paragraph):
    return unicodedata.normalize("NFC", paragraph)


class Parts:
    """One language's text: training and evaluation paragraphs, the evaluation part's lines of code (from code blocks,
    ASCII only), and a word list for training."""

    def __init__(self, train, evaluation, code, words):
        self.train, self.evaluation, self.code, self.words = train, evaluation, code, words


def split(lang):
    train, evaluation, code = [], [], []
    for name, paragraphs, code_lines in documents(lang):
        paragraphs = [_normalise(p) for p in paragraphs]
        if in_evaluation_part(name):
            evaluation.append(paragraphs)
            code.extend(line for line in code_lines if line.isascii())
        else:
            train.append(paragraphs)
    seen = set()
    train_lines = []
    for doc in train:
        for p in doc:
            seen.add(p)
            train_lines.append(p)
    eval_lines = []
    for doc in evaluation:
        for p in doc:
            if p not in seen:
                seen.add(p)
                eval_lines.append(p)
    trained = set(train_lines)
    code = [line for line in code if line not in trained]
    words = _hunspell_stems(_HUNSPELL_BE) if lang == "be" else []
    return Parts(train_lines, eval_lines, code, words)


def foreign_split(lang):
    """Training and evaluation paragraphs of a language in another script (FOREIGN_LANGS, CJK_LANGS), split by
    catalogue as split() does."""
    source = "de" if lang == "en" else lang
    paths = glob.glob(f"/usr/share/locale/{source}/LC_MESSAGES/*.mo")
    train, evaluation, seen = [], [], set()
    docs = list(_catalogue_documents(f"{lang}-catalogues", paths, originals=lang == "en"))
    for name, paragraphs, _ in docs:
        if not in_evaluation_part(name):
            for p in paragraphs:
                p = _normalise(p)
                seen.add(p)
                train.append(p)
    for name, paragraphs, _ in docs:
        if in_evaluation_part(name):
            for p in paragraphs:
                p = _normalise(p)
                if p not in seen:
                    seen.add(p)
                    evaluation.append(p)
    return Parts(train, evaluation, [], [])


if __name__ == "__main__":
    for lang in sys.argv[1:] or LANGS:
        parts = split(lang)
        size = lambda lines: sum(len(x) for x in lines)
        print(f"{lang}: training {len(parts.train)} paragraphs, {size(parts.train)} characters; "
              f"evaluation {len(parts.evaluation)} paragraphs, {size(parts.evaluation)} characters, "
              f"{len(parts.code)} lines of code; word list {len(parts.words)}")
