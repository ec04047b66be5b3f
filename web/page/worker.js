// SPDX-License-Identifier: MIT
// Converts files off the page's thread, piece by piece from the file itself, so that a file of any size is never
// held whole: the page gets each converted piece as it is made, with the bytes read so far. The page ends a
// conversion (Cancel) by ending the worker.
//
// In:  {type: "detect", id, file}
//      {type: "convert", id, file, from, to, options}
// Out: {type: "detected", id, detection, previews: {encoding: text}}
//      {type: "piece", id, bytes, done, total} ... then {type: "done", id, status, crc, memory} or
//      {type: "failed", id, status}; crc: the CRC-32 of the output (for an archive), memory: the core's heap size

import {load} from "./kestrelon.js";
import {Crc32} from "./zip.js";

const kPiece = 4 << 20;         // bytes read from the file at a time
const kDetectBytes = 256 << 10;  // what detection reads of a file: its first bytes
const kPreviewBytes = 4096;      // what a preview shows of each reading, at most

const core = load();

async function detect({id, file}) {
  const k = await core;
  const head = new Uint8Array(await file.slice(0, kDetectBytes).arrayBuffer());
  const detection = k.detect(head);
  const previews = {};
  for (const c of detection.ranked.slice(0, 4)) {
    if (c.encoding in previews) continue;
    try {
      const bytes = k.convert(head.subarray(0, kPreviewBytes), c.encoding, "utf-8",
                              {unmappable: "substitute", malformed: "skip"});
      previews[c.encoding] = new TextDecoder().decode(bytes);
    } catch {
      previews[c.encoding] = "";
    }
  }
  postMessage({type: "detected", id, detection, previews});
}

async function convert({id, file, from, to, options}) {
  const k = await core;
  const c = k.converter(from, to, options);
  const crc = new Crc32();
  try {
    for (let at = 0; at < file.size; at += kPiece) {
      const piece = new Uint8Array(await file.slice(at, at + kPiece).arrayBuffer());
      const bytes = c.feed(piece);
      crc.update(bytes);
      postMessage({type: "piece", id, bytes, done: Math.min(at + kPiece, file.size), total: file.size},
                  [bytes.buffer]);
    }
    const bytes = c.finish();
    crc.update(bytes);
    postMessage({type: "piece", id, bytes, done: file.size, total: file.size}, [bytes.buffer]);
    postMessage({type: "done", id, status: c.status(), crc: crc.value(), memory: k.m.HEAPU8.length});
  } catch (e) {
    if (e.written) postMessage({type: "piece", id, bytes: e.written, done: 0, total: file.size}, [e.written.buffer]);
    postMessage({type: "failed", id, status: e.status ? {status: e.status, position: e.position,
                                                       character: e.character} : {status: String(e)}});
  } finally {
    c.free();
  }
}

onmessage = (event) => {
  const message = event.data;
  (message.type === "detect" ? detect : convert)(message);
};
