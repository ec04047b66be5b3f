// SPDX-License-Identifier: MIT
// The page's core against iconv-lite on the same bytes in the same page: Windows-1251 -> UTF-8 over 16 MiB of
// Russian text, and detection of a 16-byte text. Each figure is the best of several interleaved repetitions after a
// warm-up (the machine is shared). Results go to window.benchResults and the page.
import {load} from "./kestrelon.js";

const kSample = "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний " +
                "даст мощный толчок подъёму сельского хозяйства. В чащах юга жил бы цитрус? Да, но фальшивый " +
                "экземпляр!\n";
const kSize = 16 << 20;
const kRounds = 7;

function best(fn, rounds = kRounds) {
  let min = Infinity;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    fn();
    min = Math.min(min, performance.now() - t0);
  }
  return min / 1000;  // seconds
}

async function run() {
  const cores = {simd: await load("simd"), portable: await load("portable")};
  const k = cores.simd;
  const block = k.convert(new TextEncoder().encode(kSample.repeat(64)), "utf-8", "windows-1251");
  const bytes = new Uint8Array(kSize);
  for (let at = 0; at < kSize; at += block.length) bytes.set(block.subarray(0, Math.min(block.length, kSize - at)), at);
  const short = k.convert(new TextEncoder().encode("Привет, как дела"), "utf-8", "windows-1251");
  const results = {bytes: kSize, kernel: {}};

  const rates = {};
  const measure = {};
  for (const [name, c] of Object.entries(cores)) {
    results.kernel[name] = c.kernel;
    // In the module's memory: the conversion alone.
    const conv = c.converter("windows-1251", "utf-8");
    conv.room(kSize);
    const input = c.input(bytes);
    measure[`${name}: 1251 -> UTF-8, in wasm memory`] = () => c.m._kn_stream_feed(conv.handle, input, kSize, conv.out);
    // Through the JavaScript API: copied in, converted, copied out.
    measure[`${name}: 1251 -> UTF-8, Uint8Array to Uint8Array`] = () => c.convert(bytes, "windows-1251", "utf-8");
  }
  const iconv = window.iconvLite;
  measure["iconv-lite: decode 1251 to a string"] = () => iconv.decode(bytes, "win1251");
  const encoder = new TextEncoder();
  measure["iconv-lite: decode, then TextEncoder to UTF-8"] = () => encoder.encode(iconv.decode(bytes, "win1251"));
  // Warm-up: the browser compiles WebAssembly quickly first and well later, in the background; every measure runs
  // for a while before it is timed, so that the figures are those of the optimised code.
  const warm = (fn, ms) => {
    for (const end = performance.now() + ms; performance.now() < end;) fn();
  };
  for (const fn of Object.values(measure)) warm(fn, 1500);
  // Interleaved: each round runs every measure once.
  const times = Object.fromEntries(Object.keys(measure).map((n) => [n, Infinity]));
  for (let round = 0; round < kRounds; round++)
    for (const [n, fn] of Object.entries(measure)) times[n] = Math.min(times[n], best(fn, 1));
  for (const [n, s] of Object.entries(times)) rates[n] = kSize / s / 1e9;
  results.gbps = rates;
  results.ratio = rates["simd: 1251 -> UTF-8, Uint8Array to Uint8Array"] / rates["iconv-lite: decode 1251 to a string"];
  results.ratioInMemory = rates["simd: 1251 -> UTF-8, in wasm memory"] / rates["iconv-lite: decode 1251 to a string"];

  // Detection of a 16-byte text, as the page calls it (copy in, detect, the verdict as JSON, parsed).
  const calls = 20000;
  results.detect16us = {};
  for (const [name, c] of Object.entries(cores)) {
    warm(() => c.detect(short), 2000);
    results.detect16us[name] = best(() => {
      for (let i = 0; i < calls; i++) c.detect(short);
    }, 5) / calls * 1e6;
  }
  results.detectVerdict = k.detect(short).ranked[0].name;
  window.benchResults = results;
  document.getElementById("out").textContent = JSON.stringify(results, null, 2);
}

run().catch((e) => {
  window.benchResults = {error: String(e.stack ?? e)};
});
