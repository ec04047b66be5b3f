// SPDX-License-Identifier: MIT
// Runs the benchmark page (web/bench/) in the system's Chromium, headless, and prints its figures:
//   node web/test/bench.mjs [--dist web/dist]
import {readFileSync} from "node:fs";
import {dirname, join, resolve} from "node:path";
import {fileURLToPath} from "node:url";
import {parseArgs} from "node:util";
import puppeteer from "puppeteer-core";
import {bundleIconvLite} from "./bundle.mjs";
import {serve} from "./serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const {values: args} = parseArgs({options: {
  dist: {type: "string", default: resolve(here, "../dist")},
  chromium: {type: "string", default: "/usr/bin/chromium"},
}});
const bench = join(here, "../bench");
const server = await serve(args.dist, {
  "/bench.html": {type: "text/html; charset=utf-8", body: readFileSync(join(bench, "bench.html"))},
  "/bench.js": {type: "text/javascript", body: readFileSync(join(bench, "bench.js"))},
  "/iconv-lite.js": {type: "text/javascript", body: bundleIconvLite(join(here, "../node_modules"))},
});
const browser = await puppeteer.launch({executablePath: args.chromium, headless: true, protocolTimeout: 0,
                                        args: ["--no-sandbox", "--disable-dev-shm-usage"]});
const page = await browser.newPage();
page.on("pageerror", (e) => console.error("page error:", e.message));
await page.goto(`${server.origin}/bench.html`);
await page.waitForFunction(() => window.benchResults, {timeout: 0, polling: 1000});
const r = await page.evaluate(() => window.benchResults);
await browser.close();
server.close();
if (r.error) {
  console.error(r.error);
  process.exit(1);
}
console.log(`Kernels: the simd build uses ${r.kernel.simd}, the portable build ${r.kernel.portable}`);
console.log(`Windows-1251 -> UTF-8, ${r.bytes >> 20} MiB of Russian text, best of 7:`);
for (const [name, gbps] of Object.entries(r.gbps)) console.log(`  ${name.padEnd(52)} ${gbps.toFixed(3)} GB/s`);
console.log(`  ratio to iconv-lite (Uint8Array to Uint8Array / decode):  ${r.ratio.toFixed(1)}x`);
console.log(`  ratio to iconv-lite (in wasm memory / decode):            ${r.ratioInMemory.toFixed(1)}x`);
console.log(`Detection of a 16-byte text (verdict ${r.detectVerdict}):`);
for (const [name, us] of Object.entries(r.detect16us)) console.log(`  ${name.padEnd(52)} ${us.toFixed(2)} us`);
