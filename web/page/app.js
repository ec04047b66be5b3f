// SPDX-License-Identifier: MIT
// The page: pasted text judged and repaired, files detected, previewed and converted (in a worker, piece by piece),
// the window's four pane conversions. Every text the page shows comes from i18n.js.

import {load} from "./kestrelon.js";
import {kLanguages, kWords, preferredLanguage, say} from "./i18n.js";
import {ZipWriter} from "./zip.js";

const $ = (id) => document.getElementById(id);
const kDisplay = {
  "utf-8": "UTF-8", "utf-16": "UTF-16", "utf-16le": "UTF-16LE", "utf-16be": "UTF-16BE", "ascii": "ASCII",
  "windows-1251": "Windows-1251", "koi8-r": "KOI8-R", "koi8-u": "KOI8-U", "ibm866": "DOS 866", "cp1125": "DOS 1125",
  "iso-8859-5": "ISO 8859-5", "mac-cyrillic": "Mac Cyrillic", "latin-1": "Latin-1",
};
const display = (name) => kDisplay[name] ?? name;
const kCyrillicLanguages = new Set(["ru", "uk", "be"]);

let lang = preferredLanguage();
let core = null;
const files = [];  // {id, file, li, detection, previews, reading, result: {blob, crc} | null, worker}
let nextId = 1;

function t(key, values) {
  return say(lang, key, values);
}

function sizeText(n) {
  return t("size", {n: n.toLocaleString(lang)});
}

function applyLanguage() {
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll("[data-say]")) el.textContent = t(el.dataset.say);
  document.title = t("title");
  judgeText();
  for (const f of files) renderFile(f);
}

// ---- Pasted text ----

function chainText(undone) {
  return undone.map((s) => t("readAs", {written: display(s.written), read_as: display(s.read_as)})).join(t("then"));
}

function judgeText() {
  const text = $("paste").value;
  if (!core) return;
  if (!text) {
    $("verdict").textContent = t("textEmpty");
    $("repaired").value = "";
    $("undone").textContent = "";
    return;
  }
  const r = core.repair(text);
  $("repaired").value = r.text;
  if (r.undone.length === 0) {
    $("verdict").textContent = t("textFine");
    $("undone").textContent = "";
  } else {
    $("verdict").textContent = t("textLooks", {chain: chainText(r.undone)});
    $("undone").textContent = t("undone", {steps: chainText(r.undone)});
  }
}

async function copyRepaired() {
  const text = $("repaired").value;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    $("repaired").select();
    document.execCommand("copy");
  }
  $("copy").textContent = t("copied");
  setTimeout(() => ($("copy").textContent = t("copy")), 1500);
}

// ---- The window's panes: Window 1 holds text, Window 2 its encoded bytes shown as Windows-1251 ----

const utf8 = (text) => new TextEncoder().encode(text);
const fromUtf8 = (bytes) => new TextDecoder().decode(bytes);
const lenient = {unmappable: "substitute", malformed: "skip"};
const as1251 = (bytes) => fromUtf8(core.convert(bytes, "windows-1251", "utf-8", lenient));
const bytes1251 = (text) => core.convert(utf8(text), "utf-8", "windows-1251", lenient);

function paneCommand(id) {
  const w1 = $("window1"), w2 = $("window2");
  $("panes-status").textContent = "";
  switch (id) {
    case "BitBtn1":
      try {
        w1.value = fromUtf8(core.convert(bytes1251(w2.value), "utf-8", "utf-8"));
      } catch (e) {
        $("panes-status").textContent = t("notUtf8", {offset: e.position ?? 0});
      }
      break;
    case "BitBtn2":
      w2.value = as1251(utf8(w1.value));
      break;
    case "BitBtn3":
      w1.value = fromUtf8(core.convert(bytes1251(w2.value), "koi8-r", "utf-8", lenient));
      break;
    case "BitBtn4":
      w2.value = as1251(core.convert(utf8(w1.value), "utf-8", "koi8-r", lenient));
      break;
  }
}

// ---- Files ----

function worker() {
  return new Worker(new URL("./worker.js", import.meta.url), {type: "module"});
}

function addFiles(list) {
  for (const file of list) {
    const f = {id: nextId++, file, li: document.createElement("li"), detection: null, previews: {}, reading: null,
               target: "utf-8", lineEnds: "keep", bom: false, result: null, worker: null, status: ""};
    f.li.className = "file";
    f.li.dataset.name = file.name;
    $("files").append(f.li);
    files.push(f);
    renderFile(f);
    const w = worker();
    w.onmessage = ({data}) => {
      w.terminate();
      f.detection = data.detection;
      f.previews = data.previews;
      f.reading = verdictOf(f).preselect;
      renderFile(f);
      updateAll();
    };
    w.postMessage({type: "detect", id: f.id, file});
  }
}

// What the detector says of a file: a sentence, whether it is a warning, and the reading to preselect (or null).
function verdictOf(f) {
  const d = f.detection;
  const top = d.ranked[0];
  if (!d.text) return {text: t("binary"), warn: true, preselect: null};
  if (!top || d.unknown || d.mixed) return {text: t("unknown"), warn: true, preselect: null};
  if (top.name === "ascii") return {text: t("ascii"), warn: false, preselect: top.encoding};
  if (!kCyrillicLanguages.has(top.language))
    return {text: t("notCyrillic", {encoding: display(top.name)}), warn: true, preselect: null};
  const language = kWords[lang].languages[top.language] ?? top.language;
  return {
    text: t("verdict", {encoding: display(top.name), language, confidence: Math.round(top.confidence * 100)}),
    warn: false,
    preselect: top.encoding,
  };
}

function element(tag, props = {}, ...children) {
  const el = Object.assign(document.createElement(tag), props);
  el.append(...children);
  return el;
}

function firstLines(text, n = 5) {
  return text.split(/\r\n|\n|\r/).slice(0, n).join("\n");
}

function renderFile(f) {
  const p = `f${f.id}`;
  const li = f.li;
  li.replaceChildren(element("h3", {id: `${p}-name`}, f.file.name),
                     element("p", {className: "hint"}, sizeText(f.file.size)));
  li.setAttribute("aria-labelledby", `${p}-name`);
  if (!f.detection) {
    li.append(element("p", {}, t("detecting")));
    return;
  }
  const v = verdictOf(f);
  li.append(element("p", {className: `verdict${v.warn ? " warn" : ""}`}, v.text));

  // The readings: the detector's first ones with their previews, then every other encoding of the registry.
  const fieldset = element("fieldset", {}, element("legend", {}, t("readings")));
  const shown = new Set();
  for (const c of f.detection.ranked) {
    if (shown.has(c.encoding) || !(c.encoding in f.previews)) continue;
    shown.add(c.encoding);
    const id = `${p}-r-${c.encoding}`;
    const radio = element("input", {type: "radio", name: `${p}-reading`, id, value: c.encoding,
                                    checked: f.reading === c.encoding});
    radio.addEventListener("change", () => {
      f.reading = c.encoding;
      f.result = null;
      updateAll();
    });
    const pre = element("pre", {id: `${id}-preview`, lang: c.language}, firstLines(f.previews[c.encoding]));
    radio.setAttribute("aria-describedby", pre.id);
    fieldset.append(element("div", {className: "reading"}, radio,
                            element("label", {htmlFor: id}, `${display(c.name)} — ${Math.round(c.confidence * 100)} %`),
                            pre));
  }
  li.append(fieldset);

  const target = element("select", {id: `${p}-target`});
  for (const e of core.encodings()) target.append(element("option", {value: e.name, selected: e.name === f.target},
                                                          `${display(e.name)} — ${e.description}`));
  target.addEventListener("change", () => ((f.target = target.value), (f.result = null)));
  const ends = element("select", {id: `${p}-ends`});
  for (const [value, text] of [["keep", t("keep")], ["lf", "LF"], ["crlf", "CR LF"]])
    ends.append(element("option", {value, selected: f.lineEnds === value}, text));
  ends.addEventListener("change", () => ((f.lineEnds = ends.value), (f.result = null)));
  const bom = element("input", {type: "checkbox", id: `${p}-bom`, checked: f.bom});
  bom.addEventListener("change", () => ((f.bom = bom.checked), (f.result = null)));
  const download = element("button", {type: "button", className: "primary download", id: `${p}-download`},
                           t("download"));
  download.addEventListener("click", () => downloadOne(f));
  li.append(element("div", {className: "options"},
                    element("div", {}, element("label", {htmlFor: target.id}, t("target")), target),
                    element("div", {}, element("label", {htmlFor: ends.id}, t("lineEnds")), ends),
                    element("div", {className: "check"}, bom, element("label", {htmlFor: bom.id}, t("bom"))),
                    download));
  const progress = element("progress", {id: `${p}-progress`, max: 1, value: 0, hidden: true});
  progress.setAttribute("aria-label", f.file.name);
  const cancel = element("button", {type: "button", className: "cancel", id: `${p}-cancel`, hidden: true},
                         t("cancel"));
  cancel.addEventListener("click", () => cancelOne(f));
  li.append(progress, cancel, element("p", {className: "status", id: `${p}-status`, role: "status"}, f.status));
}

function setStatus(f, text, failed = false) {
  f.status = text;
  const el = $(`f${f.id}-status`);
  if (el) {
    el.textContent = text;
    el.classList.toggle("failed", failed);
  }
}

// Converts a file in a worker; resolves to {blob, crc}, or null when it failed or was cancelled.
function convertFile(f) {
  if (!f.reading) {
    setStatus(f, t("chooseReading"), true);
    return Promise.resolve(null);
  }
  const progress = $(`f${f.id}-progress`), cancel = $(`f${f.id}-cancel`);
  progress.hidden = cancel.hidden = false;
  progress.value = 0;
  setStatus(f, "");
  return new Promise((resolve) => {
    const w = (f.worker = worker());
    let blob = new Blob([]);
    let pieces = [];
    const end = (value) => {
      w.terminate();
      f.worker = null;
      f.cancel = null;
      progress.hidden = cancel.hidden = true;
      resolve(value);
    };
    f.cancel = () => {
      setStatus(f, t("cancelled"));
      end(null);
    };
    w.onmessage = ({data}) => {
      if (data.type === "piece") {
        pieces.push(data.bytes);
        if (pieces.length >= 8) {
          blob = new Blob([blob, ...pieces]);
          pieces = [];
        }
        if (data.done) {
          progress.value = data.done / Math.max(data.total, 1);
          setStatus(f, t("progress", {done: sizeText(data.done), total: sizeText(data.total)}));
        }
      } else if (data.type === "done") {
        blob = new Blob([blob, ...pieces]);
        f.li.dataset.memory = data.memory;
        setStatus(f, t("done", {size: sizeText(blob.size)}));
        end({blob, crc: data.crc});
      } else if (data.type === "failed") {
        const s = data.status;
        const text = s.status === "malformed"
            ? t("failedMalformed", {from: display(f.reading), position: s.position})
            : s.status === "unmappable"
            ? t("failedUnmappable", {to: display(f.target), position: s.position,
                                     code: s.character.toString(16).toUpperCase().padStart(4, "0")})
            : s.status;
        setStatus(f, text, true);
        end(null);
      }
    };
    w.postMessage({type: "convert", id: f.id, file: f.file, from: f.reading, to: f.target,
                   options: {bom: f.bom, lineEnds: f.lineEnds}});
  });
}

function cancelOne(f) {
  if (f.cancel) f.cancel();
}

function save(blob, name) {
  const a = element("a", {href: URL.createObjectURL(blob), download: name});
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

async function downloadOne(f) {
  if (!f.result) f.result = await convertFile(f);
  if (f.result) save(f.result.blob, f.file.name);
}

async function downloadAll() {
  const zip = new ZipWriter();
  const used = new Set();
  for (const f of files) {
    if (!f.detection) continue;
    if (!f.result) f.result = await convertFile(f);
    if (!f.result) continue;
    let name = f.file.name;
    for (let n = 2; used.has(name); n++) name = f.file.name.replace(/(\.[^.]*)?$/, `-${n}$1`);
    used.add(name);
    zip.add(name, f.result.blob, f.result.crc);
  }
  if (zip.count) save(zip.finish(), "kestrelon.zip");
}

function updateAll() {
  $("download-all").disabled = !files.some((f) => f.reading);
}

// ---- Start ----

function start() {
  const select = $("language");
  for (const [code, name] of Object.entries(kLanguages))
    select.append(element("option", {value: code, lang: code, selected: code === lang}, name));
  select.addEventListener("change", () => {
    lang = select.value;
    applyLanguage();
  });
  $("paste").addEventListener("input", judgeText);
  $("copy").addEventListener("click", copyRepaired);
  for (const id of ["BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"]) $(id).addEventListener("click", () => paneCommand(id));
  $("pick").addEventListener("change", (e) => {
    addFiles(e.target.files);
    e.target.value = "";
  });
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    addFiles(e.dataTransfer.files);
  });
  $("download-all").addEventListener("click", downloadAll);
  applyLanguage();
}

load().then((k) => {
  core = k;
  window.kestrelon = k;  // for the console and the tests
  start();
  document.body.dataset.ready = "1";
});
