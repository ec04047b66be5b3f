// SPDX-License-Identifier: MIT
// The page in the system's Chromium, headless: what a person does with it, checked against independent oracles
// (the browser's own TextDecoder, iconv-lite, glibc's iconv for the fixtures, kestrelon-conv for the downloads).
//
//   node web/test/run.mjs --conv build/bin/kestrelon-conv [--dist web/dist] [--artifacts DIR] [--only NAME]
//
// Each group of cases prints "ok NAME" or "FAIL NAME: why"; the exit status is 1 when any failed. Screenshots of
// each state go to the artifacts folder (build/web/artifacts by default).

import {execFileSync} from "node:child_process";
import {createHash} from "node:crypto";
import {existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, openSync, writeSync,
        closeSync} from "node:fs";
import {tmpdir} from "node:os";
import {dirname, join, resolve} from "node:path";
import {fileURLToPath} from "node:url";
import {parseArgs} from "node:util";
import iconvLite from "iconv-lite";
import puppeteer from "puppeteer-core";
import {serve} from "./serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const {values: args} = parseArgs({options: {
  conv: {type: "string", default: join(root, "build/bin/kestrelon-conv")},
  dist: {type: "string", default: join(root, "web/dist")},
  artifacts: {type: "string", default: join(root, "build/web/artifacts")},
  chromium: {type: "string", default: "/usr/bin/chromium"},
  only: {type: "string"},
}});
mkdirSync(args.artifacts, {recursive: true});
const work = mkdtempSync(join(tmpdir(), "kestrelon-web-"));
const downloads = join(work, "downloads");
mkdirSync(downloads);

// Text of our own for the fixtures.
const kRussian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n" +
                 "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\n" +
                 "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\n";
const kUkrainian = "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!\n" +
                   "Жебракують філософи при ґанку церкви в Гадячі, ще й шатро їхнє п'яне знаємо.\n";
const kFrench = "Le coeur déçu mais l'âme plutôt naïve, Louÿs rêva de crapaüter en canoë au delà des îles.\n";

const iconv = (text, to) => execFileSync("iconv", ["-f", "UTF-8", "-t", to], {input: text});
const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");

let failures = 0;
async function group(name, body) {
  if (args.only && !name.includes(args.only)) return;
  try {
    await body();
    console.log(`ok ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e.stack ?? e}`);
  }
}
function check(condition, what) {
  if (!condition) throw new Error(what);
}

const server = await serve(args.dist);
const requests = [];  // every URL any page asked for
const browser = await puppeteer.launch({
  executablePath: args.chromium, headless: true,
  args: ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});

// A fresh page: console errors and every request are kept; languages as the browser would give them.
async function open({languages = ["ru-RU", "ru"], dark = false} = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("console", (m) => m.type() === "error" && page.errors.push(m.text()));
  page.on("pageerror", (e) => page.errors.push(e.message));
  page.on("request", (r) => requests.push(r.url()));
  await page.evaluateOnNewDocument((list) => {
    Object.defineProperty(navigator, "languages", {get: () => list});
    Object.defineProperty(navigator, "language", {get: () => list[0]});
  }, languages);
  await page.emulateMediaFeatures([{name: "prefers-color-scheme", value: dark ? "dark" : "light"}]);
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads});
  await page.setViewport({width: 1100, height: 900});
  await page.goto(server.origin + "/");
  await page.waitForSelector("body[data-ready]", {timeout: 30000});
  return page;
}
const shot = (page, name) => page.screenshot({path: join(args.artifacts, `${name}.png`), fullPage: true});

async function download(page, id, name) {
  for (const f of readdirSync(downloads)) rmSync(join(downloads, f));
  await page.click(`#f${id}-download`);
  const path = join(downloads, name);
  for (let i = 0; i < 1200; i++) {
    if (existsSync(path) && !readdirSync(downloads).some((f) => f.endsWith(".crdownload"))) return readFileSync(path);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download of ${name}: ${await page.$eval(`#f${id}-status`, (e) => e.textContent)}`);
}

// Picks files as the file dialog does; resolves to their ids on the page once each is detected.
async function pick(page, paths) {
  const before = await page.$$eval("#files li", (l) => l.length);
  const input = await page.$("#pick");
  await input.uploadFile(...paths);
  await page.waitForFunction((n) => document.querySelectorAll("#files li fieldset").length >= n, {timeout: 30000},
                             before + paths.length);
  return page.$$eval("#files li", (l, b) => l.slice(b).map((li) => li.querySelector("h3").id.match(/f(\d+)/)[1]),
                     before);
}

// ---- The page loads in the browser's language, with nothing but its own files ----
await group("load: no console error, the browser's language, light and dark", async () => {
  for (const [languages, lang, dark] of [[["ru-RU"], "ru", false], [["uk-UA", "en"], "uk", true],
                                         [["de-DE", "en-GB"], "en", false], [["fr-FR"], "ru", false]]) {
    const page = await open({languages, dark});
    check((await page.$eval("html", (h) => h.lang)) === lang, `${languages}: page in ${lang}`);
    await shot(page, `load-${lang}${dark ? "-dark" : ""}`);
    check(page.errors.length === 0, `${languages}: console errors ${page.errors}`);
    await page.close();
  }
});

// ---- The two builds agree, and agree with the browser's own decoders ----
// Every page's 256 bytes in runs of every length up to 80 from every offset, and a long text, through the SIMD128
// build and the portable one; the pages the browser also knows are read by its TextDecoder too.
await group("core: SIMD128 and portable builds give the same bytes; TextDecoder agrees", async () => {
  const page = await open({languages: ["en"]});
  const problems = await page.evaluate(async () => {
    const {load} = await import("/kestrelon.js");
    const simd = await load("simd"), portable = await load("portable");
    // KOI8-U is left out: Chromium's decoder reads some of its bytes otherwise than the standard's table that
    // our page is made from (Node's TextDecoder agrees with the table).
    const whatwg = {"koi8-r": "koi8-r", "ibm866": "ibm866", "iso-8859-5": "iso-8859-5",
                    "mac-cyrillic": "x-mac-cyrillic"};
    const all = new Uint8Array(4096);
    for (let i = 0; i < all.length; i++) all[i] = (i * 167 + (i >> 8)) & 0xFF;
    const text = new Uint8Array(1 << 16);
    for (let i = 0; i < text.length; i++) text[i] = i % 7 === 0 ? 0x20 : 0xC0 + ((i * 13) & 0x3F);
    const problems = [];
    const options = {unmappable: "substitute", malformed: "skip"};
    for (const e of simd.encodings().filter((x) => x.form === "page")) {
      const inputs = [all, text];
      for (let at = 0; at < 16; at++) for (let n = 0; n <= 80; n += 7) inputs.push(all.subarray(at * 37, at * 37 + n));
      for (const bytes of inputs) {
        const a = simd.convert(bytes, e.name, "utf-8", options), b = portable.convert(bytes, e.name, "utf-8", options);
        if (a.length !== b.length || a.some((x, i) => x !== b[i])) {
          problems.push(`${e.name}: ${bytes.length} bytes differ`);
          break;
        }
        const w = whatwg[e.name];
        if (w && new TextDecoder().decode(a) !== new TextDecoder(w).decode(bytes)) {
          problems.push(`${e.name}: TextDecoder(${w}) reads ${bytes.length} bytes otherwise`);
          break;
        }
      }
    }
    if (simd.kernel !== "simd128") problems.push(`the simd build's kernel is ${simd.kernel}`);
    return problems;
  });
  check(problems.length === 0, problems.join("; "));
  await page.close();
});

// ---- Pasted text ----
const kPasted = [
  // The mojibake is made by the browser's own decoders from the text's bytes.
  {name: "UTF-8 read as Windows-1251", text: kRussian, written: "utf-8", readAs: "windows-1251"},
  {name: "UTF-8 read as KOI8-R", text: kRussian.split("\n")[0], written: "utf-8", readAs: "koi8-r"},
  {name: "KOI8-R read as Windows-1251", text: kRussian, written: "koi8-r", readAs: "windows-1251"},
  {name: "Ukrainian, UTF-8 read as Windows-1251", text: kUkrainian, written: "utf-8", readAs: "windows-1251"},
  {name: "clean text stays", text: kRussian, written: null},
];
await group("paste: mojibake repaired, clean text left alone", async () => {
  const page = await open({languages: ["ru"]});
  for (const c of kPasted) {
    const bytes = c.written === null ? null : c.written === "utf-8" ? Buffer.from(c.text) : iconv(c.text, "KOI8-R");
    const pasted = bytes ? new TextDecoder(c.readAs).decode(bytes) : c.text;
    await page.$eval("#paste", (el, v) => {
      el.value = v;
      el.dispatchEvent(new Event("input"));
    }, pasted);
    const repaired = await page.$eval("#repaired", (e) => e.value);
    const verdict = await page.$eval("#verdict", (e) => e.textContent);
    check(repaired === c.text, `${c.name}: repaired ${JSON.stringify(repaired.slice(0, 60))}`);
    if (c.written === null) check(verdict.includes("в порядке"), `${c.name}: verdict ${verdict}`);
    else check(verdict.startsWith("Похоже на") && verdict.includes(c.readAs === "koi8-r" ? "KOI8-R" : "Windows-1251"),
               `${c.name}: verdict ${verdict}`);
  }
  await page.$eval("#paste", (el, v) => {
    el.value = v;
    el.dispatchEvent(new Event("input"));
  }, new TextDecoder("windows-1251").decode(Buffer.from(kRussian)));
  await shot(page, "paste-repaired");
  check(page.errors.length === 0, `console errors ${page.errors}`);
  await page.close();
});

// ---- The window's four pane conversions, with iconv-lite and TextDecoder as the oracles ----
await group("panes: the four conversions of the window", async () => {
  const page = await open({languages: ["ru"]});
  const text = kRussian.split("\n")[0];
  const as1251 = (bytes) => new TextDecoder("windows-1251").decode(bytes);
  const rows = [
    {button: "BitBtn2", from: "window1", to: "window2", input: text, want: as1251(Buffer.from(text))},
    {button: "BitBtn1", from: "window2", to: "window1", input: as1251(Buffer.from(text)), want: text},
    {button: "BitBtn4", from: "window1", to: "window2", input: text, want: as1251(iconvLite.encode(text, "koi8-r"))},
    {button: "BitBtn3", from: "window2", to: "window1", input: as1251(iconvLite.encode(text, "koi8-r")), want: text},
  ];
  for (const r of rows) {
    await page.$eval(`#${r.from}`, (el, v) => (el.value = v), r.input);
    await page.click(`#${r.button}`);
    const got = await page.$eval(`#${r.to}`, (e) => e.value);
    check(got === r.want, `${r.button}: ${JSON.stringify(got)} != ${JSON.stringify(r.want)}`);
  }
  await page.$eval("#window2", (el) => (el.value = "abc\u0098"));
  await page.click("#BitBtn1");
  const message = await page.$eval("#panes-status", (e) => e.textContent);
  check(/байте 3/.test(message), `a Window 2 that is not UTF-8 is said so: ${message}`);
  await shot(page, "panes");
  await page.close();
});

// ---- Files: detected, previewed, converted; the download equals kestrelon-conv's output ----
const kFiles = [
  {name: "koi8r.txt", bytes: iconv(kRussian, "KOI8-R"), verdict: "koi8-r", whatwg: "koi8-r",
   choices: [{to: "utf-8"}, {to: "windows-1251", lineEnds: "crlf"}]},
  {name: "dos866.txt", bytes: iconv(kRussian, "CP866"), verdict: "ibm866", whatwg: "ibm866",
   choices: [{to: "utf-8"}, {to: "utf-16le", bom: true}]},
  {name: "utf16.txt", bytes: iconv(kUkrainian, "UTF-16"), verdict: "utf-16", whatwg: "utf-16le",
   choices: [{to: "utf-8"}, {to: "koi8-u", lineEnds: "crlf"}]},
  {name: "cp1251.txt", bytes: iconv(kUkrainian, "CP1251"), verdict: "windows-1251", whatwg: "windows-1251",
   choices: [{to: "utf-8", bom: true}]},
  // Text in another script is said to be so and nothing is preselected: the person picks the reading.
  {name: "latin1.txt", bytes: iconv(kFrench, "ISO-8859-1"), verdict: null, pick: "windows-1252",
   whatwg: "windows-1252", choices: [{to: "utf-8"}]},
];
await group("files: KOI8-R, 866, UTF-16, 1251 (and Latin-1) detected; downloads equal kestrelon-conv's", async () => {
  check(existsSync(args.conv), `no ${args.conv}: build kestrelon-conv first`);
  const page = await open({languages: ["ru"]});
  const rows = kFiles;
  const paths = rows.map((f) => {
    const path = join(work, f.name);
    writeFileSync(path, f.bytes);
    return path;
  });
  const ids = await pick(page, paths);
  await shot(page, "files-detected");
  for (const [i, f] of rows.entries()) {
    const id = ids[i];
    const chosen = await page.$eval(`li[aria-labelledby="f${id}-name"] input[type=radio]:checked`, (e) => e.value)
                       .catch(() => null);
    check(chosen === f.verdict, `${f.name}: reading ${chosen}, want ${f.verdict}`);
    if (f.pick) {
      const said = await page.$eval(`li[aria-labelledby="f${id}-name"] .verdict`, (e) => e.textContent);
      check(/не кириллический/.test(said), `${f.name}: the verdict says ${said}`);
      await page.click(`#f${id}-r-${f.pick}`);
    }
    const reading = f.pick ?? f.verdict;
    // The preview of the chosen reading is what the browser itself reads in the bytes.
    const preview = await page.$eval(`#f${id}-r-${reading}-preview`, (e) => e.textContent);
    const want = new TextDecoder(f.whatwg).decode(f.bytes).split("\n").slice(0, 5).join("\n");
    check(preview === want, `${f.name}: preview ${JSON.stringify(preview.slice(0, 50))}`);
    for (const c of f.choices) {
      await page.select(`#f${id}-target`, c.to);
      await page.select(`#f${id}-ends`, c.lineEnds ?? "keep");
      const bom = await page.$eval(`#f${id}-bom`, (e) => e.checked);
      if (bom !== Boolean(c.bom)) await page.click(`#f${id}-bom`);
      const got = await download(page, id, f.name);
      const cli = ["-f", reading, "-t", c.to];
      if (c.lineEnds) cli.push(`--line-ends=${c.lineEnds}`);
      if (c.bom) cli.push("--bom");
      const want = execFileSync(args.conv, cli, {input: f.bytes});
      check(Buffer.compare(got, want) === 0, `${f.name} -> ${JSON.stringify(c)}: ${got.length} bytes, ` +
                                              `kestrelon-conv ${cli.join(" ")} gives ${want.length}`);
      if (c.to === "utf-8" && !c.bom)
        check(got.toString() === new TextDecoder(f.whatwg).decode(f.bytes), `${f.name}: TextDecoder disagrees`);
    }
  }
  await shot(page, "files-converted");
  check(page.errors.length === 0, `console errors ${page.errors}`);
  await page.close();
});

// ---- What is not Cyrillic text is said so, and not converted until a reading is chosen ----
await group("files: binary data and plain ASCII said so", async () => {
  const page = await open({languages: ["en"]});
  const binary = join(work, "data.bin"), ascii = join(work, "ascii.txt");
  writeFileSync(binary, Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x3e, 0]));
  writeFileSync(ascii, "Plain ASCII text.\n");
  const [b, a] = await pick(page, [binary, ascii]);
  const verdict = (id) => page.$eval(`li[aria-labelledby="f${id}-name"] .verdict`, (e) => e.textContent);
  check(/binary data/.test(await verdict(b)), `binary: ${await verdict(b)}`);
  check((await page.$$(`li[aria-labelledby="f${b}-name"] input[type=radio]:checked`)).length === 0,
        "binary: no reading preselected");
  await page.click(`#f${b}-download`);
  check(/Choose a reading/.test(await page.$eval(`#f${b}-status`, (e) => e.textContent)), "binary: not converted");
  check(/ASCII only/.test(await verdict(a)), `ascii: ${await verdict(a)}`);
  await shot(page, "files-not-cyrillic");
  await page.close();
});

// ---- A large file streams: progress, bounded memory, the same bytes as kestrelon-conv; Cancel ----
await group("large: 100 MiB converts with progress and bounded memory; Cancel stops it", async () => {
  const path = join(work, "large.txt");
  const block = iconv(kRussian.repeat(64), "CP1251");
  const fd = openSync(path, "w");
  let size = 0;
  while (size < 100 << 20) size += writeSync(fd, block);
  closeSync(fd);
  const page = await open({languages: ["ru"]});
  const [id] = await pick(page, [path]);
  await page.select(`#f${id}-target`, "utf-8");
  const seen = new Set();
  const poll = setInterval(() => page.$eval(`#f${id}-progress`, (p) => (p.hidden ? -1 : p.value))
                                     .then((v) => seen.add(v)).catch(() => {}), 50);
  const got = await download(page, id, "large.txt");
  clearInterval(poll);
  const want = execFileSync(args.conv, ["-f", "windows-1251", "-t", "utf-8", path], {maxBuffer: 1 << 30});
  check(sha(got) === sha(want), `${got.length} bytes, kestrelon-conv gives ${want.length}`);
  check([...seen].some((v) => v > 0 && v < 1), `progress between 0 and 1 seen: ${[...seen]}`);
  const memory = await page.$eval(`li[aria-labelledby="f${id}-name"]`, (li) => Number(li.dataset.memory));
  check(memory > 0 && memory <= 64 << 20, `the core's memory after 100 MiB: ${memory} bytes`);

  // Cancel: another target, so the file converts again; Cancel after the first progress.
  for (const f of readdirSync(downloads)) rmSync(join(downloads, f));
  await page.select(`#f${id}-target`, "utf-16le");
  await page.click(`#f${id}-download`);
  await page.waitForFunction((i) => document.getElementById(`f${i}-progress`).value > 0, {timeout: 30000}, id);
  await shot(page, "large-progress");
  await page.click(`#f${id}-cancel`);
  const status = await page.$eval(`#f${id}-status`, (e) => e.textContent);
  check(status === "Отменено.", `status after Cancel: ${status}`);
  check(await page.$eval(`#f${id}-progress`, (p) => p.hidden), "the progress bar goes after Cancel");
  await new Promise((r) => setTimeout(r, 1500));
  check(readdirSync(downloads).length === 0, "nothing downloaded after Cancel");
  await shot(page, "large-cancelled");
  check(page.errors.length === 0, `console errors ${page.errors}`);
  await page.close();
});

// ---- Download all: one stored ZIP whose entries are the files' downloads ----
await group("download all: one archive, each entry as its own download", async () => {
  const page = await open({languages: ["ru"]});
  const rows = kFiles.filter((f) => !f.pending).slice(0, 3);
  const ids = await pick(page, rows.map((f) => {
    const path = join(work, f.name);
    writeFileSync(path, f.bytes);
    return path;
  }));
  for (const f of readdirSync(downloads)) rmSync(join(downloads, f));
  await page.click("#download-all");
  const zipPath = join(downloads, "kestrelon.zip");
  for (let i = 0; i < 300 && !existsSync(zipPath); i++) await new Promise((r) => setTimeout(r, 100));
  await new Promise((r) => setTimeout(r, 300));
  check(existsSync(zipPath), "no kestrelon.zip");
  // unzip checks every entry's CRC-32 and writes each one out.
  const out = join(work, "unzipped");
  execFileSync("python3", ["-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); " +
                                 "assert z.testzip() is None; z.extractall(sys.argv[2])", zipPath, out]);
  for (const [i, f] of rows.entries()) {
    const want = execFileSync(args.conv, ["-f", f.verdict, "-t", "utf-8"], {input: f.bytes});
    check(Buffer.compare(readFileSync(join(out, f.name)), want) === 0, `${f.name} in the archive (id ${ids[i]})`);
  }
  await page.close();
});

// ---- Accessibility: axe-core finds nothing serious, in each state and scheme ----
await group("accessibility: axe-core, no serious or critical finding", async () => {
  const axe = readFileSync(join(here, "../node_modules/axe-core/axe.min.js"), "utf8");
  for (const dark of [false, true]) {
    const page = await open({languages: ["ru"], dark});
    await page.$eval("#paste", (el, v) => {
      el.value = v;
      el.dispatchEvent(new Event("input"));
    }, new TextDecoder("windows-1251").decode(Buffer.from(kRussian)));
    const path = join(work, "koi8r.txt");
    writeFileSync(path, kFiles[0].bytes);
    await pick(page, [path]);
    await page.evaluate(axe);
    const result = await page.evaluate(() => window.axe.run(document));
    const serious = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    check(serious.length === 0, serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`).join("; "));
    await page.close();
  }
});

// ---- Keyboard: Tab reaches the controls in reading order ----
await group("keyboard: focus order", async () => {
  const page = await open({languages: ["ru"]});
  const order = [];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  const want = ["language", "paste", "repaired", "copy", "pick", "window1"];
  check(JSON.stringify(order) === JSON.stringify(want), `Tab order ${order}`);
  await page.close();
});

// ---- No request beyond the page's own files, in every test above ----
await group("network: only the page's own files", async () => {
  const foreign = requests.filter((u) => !u.startsWith(server.origin + "/") && !/^(blob|data):/.test(u));
  check(foreign.length === 0, `asked for ${foreign}`);
  const unknown = server.asked.filter((p) => !/^\/(index\.html|[\w.-]+\.(js|mjs|css|wasm))?$/.test(p));
  check(unknown.length === 0, `asked the server for ${unknown}`);
  check(requests.length > 0, "no request seen at all");
});

await browser.close();
server.close();
rmSync(work, {recursive: true, force: true});
console.log(failures ? `${failures} group(s) failed` : "all passed");
process.exit(failures ? 1 : 0);
