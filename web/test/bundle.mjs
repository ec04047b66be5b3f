// SPDX-License-Identifier: MIT
// iconv-lite for the benchmark page: its CommonJS modules (and the `buffer` package for Node's Buffer) wrapped into
// one script that sets window.iconvLite. A module the browser has no use for (Node's stream, string_decoder) is an
// empty object: the single-byte codecs the benchmark uses never touch them.
import {readFileSync, statSync} from "node:fs";
import {dirname, join, resolve} from "node:path";
import {createRequire} from "node:module";

const kBuiltins = {buffer: "buffer/"};
// What the decoders touch of string_decoder when they load.
const kStringDecoder = "function(module){function S(){}S.prototype.write=function(){return '';};" +
                       "S.prototype.end=function(){return '';};module.exports={StringDecoder:S};}";

export function bundleIconvLite(nodeModules) {
  const modules = new Map();  // path -> index
  const sources = [];
  function resolveFrom(from, name) {
    if (name.startsWith(".")) {
      const base = resolve(dirname(from), name);
      for (const p of [base, `${base}.js`, `${base}.json`, join(base, "index.js")])
        if (statSync(p, {throwIfNoEntry: false})?.isFile()) return p;
      return null;
    }
    try {
      return createRequire(join(nodeModules, "x.js")).resolve(kBuiltins[name] ?? name);
    } catch {
      return null;
    }
  }
  function add(path) {
    if (modules.has(path)) return modules.get(path);
    const index = sources.length;
    modules.set(path, index);
    sources.push(null);
    const text = readFileSync(path, "utf8");
    if (path.endsWith(".json")) {
      sources[index] = `function(module){module.exports=${text};}`;
      return index;
    }
    const map = {};
    for (const [, name] of text.matchAll(/require\(\s*["']([^"']+)["']\s*\)/g)) {
      const target = resolveFrom(path, name);
      map[name] = modules.has(name) ? modules.get(name)
                : target && target.startsWith("/") ? add(target) : -1;
    }
    sources[index] = `function(module, exports, require){var __map=${JSON.stringify(map)};` +
                     `require=(function(r){return function(n){return r(__map[n]);};})(require);\n${text}\n}`;
    return index;
  }
  sources.push(kStringDecoder);
  modules.set("string_decoder", sources.length - 1);
  const entry = add(join(nodeModules, "iconv-lite/lib/index.js"));
  return `(function(){var defs=[${sources.join(",\n")}];var cache={};
function req(i){if(i===undefined||i<0)return {};if(cache[i])return cache[i].exports;var m=cache[i]={exports:{}};
defs[i](m,m.exports,req);return m.exports;}
window.iconvLite=req(${entry});})();`;
}
