// SPDX-License-Identifier: MIT
// A ZIP archive of stored (uncompressed) files, written as a Blob: enough for "download all" of converted texts,
// which are seldom worth compressing twice and may be large. Names are UTF-8 (flag bit 11); each file under 4 GiB.
//
//   const zip = new ZipWriter();
//   zip.add("a.txt", blobOrBytes, crc32);   // crc32: of the bytes, from Crc32 as they were made
//   const blob = zip.finish();

const kCrcTable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

// The CRC-32 of bytes that come in pieces.
export class Crc32 {
  constructor() {
    this.crc = 0xFFFFFFFF;
  }
  update(bytes) {
    let c = this.crc;
    for (let i = 0; i < bytes.length; i++) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    this.crc = c;
  }
  value() {
    return (this.crc ^ 0xFFFFFFFF) >>> 0;
  }
}

export class ZipWriter {
  constructor() {
    this.parts = [];
    this.central = [];
    this.offset = 0;
    this.count = 0;
    const now = new Date();
    this.time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    this.date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  }

  add(name, data, crc) {
    const nameBytes = new TextEncoder().encode(name);
    const size = data.size ?? data.length;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034B50, true);
    local.setUint16(4, 10, true);             // version needed: 1.0
    local.setUint16(6, 0x0800, true);         // names in UTF-8
    local.setUint16(8, 0, true);              // stored
    local.setUint16(10, this.time, true);
    local.setUint16(12, this.date, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true);
    local.setUint32(22, size, true);
    local.setUint16(26, nameBytes.length, true);
    local.setUint16(28, 0, true);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014B50, true);
    entry.setUint16(4, 20, true);             // made by: 2.0
    for (const [at, v] of [[6, 10], [8, 0x0800], [10, 0], [12, this.time], [14, this.date]]) entry.setUint16(at, v, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, size, true);
    entry.setUint32(24, size, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, this.offset, true);
    this.parts.push(local, nameBytes, data);
    this.central.push(entry, nameBytes);
    this.offset += 30 + nameBytes.length + size;
    this.count++;
  }

  finish() {
    let centralSize = 0;
    for (const p of this.central) centralSize += p.byteLength;
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054B50, true);
    end.setUint16(8, this.count, true);
    end.setUint16(10, this.count, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, this.offset, true);
    return new Blob([...this.parts, ...this.central, end], {type: "application/zip"});
  }
}
