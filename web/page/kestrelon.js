// SPDX-License-Identifier: MIT
// Kestrelon's core in the browser: conversion between the encodings of the registry, detection and mojibake repair,
// over the WebAssembly build of conv/ and detect/ (web/src/binding.cpp). Works in a page and in a worker.
//
//   const k = await load();
//   k.detect(bytes).ranked[0]            // {name: "koi8-r", encoding: "koi8-r", bom, confidence, language: "ru"}
//   k.repair("РџСЂРёРІРµС‚")               // {text: "Привет", undone: [{written: "utf-8", read_as: "windows-1251"}], ...}
//   k.convert(bytes, "cp866", "utf-8")   // Uint8Array, or throws a ConversionError
//   const c = k.converter("koi8-r", "utf-16le", {bom: true, lineEnds: "crlf"});
//   for (const piece of pieces) out.push(c.feed(piece));  out.push(c.finish());  c.free();

// A wasm module that uses one SIMD128 instruction: valid only where the browser has SIMD128.
const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                   65, 0, 253, 15, 253, 98, 11]);

export function hasSimd() {
  try {
    return WebAssembly.validate(kSimdProbe);
  } catch {
    return false;
  }
}

const kUnmappable = {fail: 0, skip: 1, substitute: 2};
const kMalformed = {fail: 0, skip: 1};
const kLineEnds = {keep: 0, lf: 1, crlf: 2};

// A conversion that stopped: status "malformed" (the input is not what it was said to be from byte `position` on)
// or "unmappable" (the character `character` at byte `position` has no place in the target).
export class ConversionError extends Error {
  constructor(status) {
    super(`${status.status} at byte ${status.position}`);
    this.status = status.status;
    this.position = status.position;
    this.character = status.character;
  }
}

class Core {
  constructor(m) {
    this.m = m;
    this.list = JSON.parse(m.UTF8ToString(m._kn_encodings()));
    this.kernel = m.UTF8ToString(m._kn_kernel_name());
    this.scratch = 0;
    this.scratchSize = 0;
  }

  // [{name, description, aliases, form}], in the order a list shows them.
  encodings() {
    return this.list;
  }

  // The registry's index for a name or alias, in any letter case; -1 when none.
  indexOf(name) {
    const n = String(name).toLowerCase();
    return this.list.findIndex((e) => e.name === n || e.aliases.includes(n));
  }

  // Copies bytes into the module's memory (a buffer reused between calls); gives its address.
  input(bytes) {
    if (this.scratchSize < bytes.length) {
      if (this.scratch) this.m._free(this.scratch);
      this.scratchSize = Math.max(bytes.length, 65536);
      this.scratch = this.m._malloc(this.scratchSize);
    }
    this.m.HEAPU8.set(bytes, this.scratch);
    return this.scratch;
  }

  // {text, ranked: [{name, encoding, bom, confidence, language}]}: the likeliest reading first.
  detect(bytes) {
    const p = this.input(bytes);
    const detection = JSON.parse(this.m.UTF8ToString(this.m._kn_detect(p, bytes.length)));
    for (const c of detection.ranked) c.confidence /= 1e6;
    return detection;
  }

  // {text, undone: [{written, read_as}], description}: `text` (a string) with its wrong readings undone.
  repair(text) {
    const bytes = new TextEncoder().encode(text);
    const p = this.input(bytes);
    return JSON.parse(this.m.UTF8ToString(this.m._kn_repair(p, bytes.length)));
  }

  // A streaming conversion. options: {unmappable: "fail"|"skip"|"substitute", malformed: "fail"|"skip",
  // bom: bool, lineEnds: "keep"|"lf"|"crlf"}.
  converter(from, to, options = {}) {
    return new Converter(this, from, to, options);
  }

  // The whole of `bytes` at once.
  convert(bytes, from, to, options = {}) {
    const c = this.converter(from, to, options);
    try {
      const head = c.feed(bytes);
      const tail = c.finish();
      if (tail.length === 0) return head;
      const out = new Uint8Array(head.length + tail.length);
      out.set(head);
      out.set(tail, head.length);
      return out;
    } finally {
      c.free();
    }
  }
}

export class Converter {
  constructor(core, from, to, options) {
    const f = core.indexOf(from), t = core.indexOf(to);
    if (f < 0 || t < 0) throw new RangeError(`unknown encoding: ${f < 0 ? from : to}`);
    this.core = core;
    this.m = core.m;
    this.handle = this.m._kn_stream_new(f, t, kUnmappable[options.unmappable ?? "fail"],
                                        kMalformed[options.malformed ?? "fail"], options.bom ? 1 : 0,
                                        kLineEnds[options.lineEnds ?? "keep"]);
    this.out = 0;
    this.outSize = 0;
  }

  room(size) {
    const need = this.m._kn_stream_max_output(this.handle, size);
    if (this.outSize < need) {
      if (this.out) this.m._free(this.out);
      this.outSize = Math.max(need, 65536);
      this.out = this.m._malloc(this.outSize);
    }
  }

  result(written) {
    const bytes = this.m.HEAPU8.slice(this.out, this.out + written);
    const status = this.status();
    if (status.status !== "ok") {
      const e = new ConversionError(status);
      e.written = bytes;
      throw e;
    }
    return bytes;
  }

  // Converts the next piece (a Uint8Array cut anywhere); gives the bytes written for it.
  feed(piece) {
    this.room(piece.length);
    const p = this.core.input(piece);
    return this.result(this.m._kn_stream_feed(this.handle, p, piece.length, this.out));
  }

  // Ends the input; gives the last bytes.
  finish() {
    this.room(0);
    return this.result(this.m._kn_stream_finish(this.handle, this.out));
  }

  // {status, position, character, substituted, skipped}
  status() {
    return JSON.parse(this.m.UTF8ToString(this.m._kn_stream_status(this.handle)));
  }

  free() {
    if (this.out) this.m._free(this.out);
    this.out = 0;
    if (this.handle) this.m._kn_stream_free(this.handle);
    this.handle = 0;
  }
}

// The SIMD128 build where the browser has it, else the portable one; `variant` forces one ("simd", "portable").
export async function load(variant = hasSimd() ? "simd" : "portable") {
  const {default: factory} = await import(`./kestrelon-core-${variant}.mjs`);
  return new Core(await factory());
}
