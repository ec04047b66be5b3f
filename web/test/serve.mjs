// SPDX-License-Identifier: MIT
// A static server for web/dist/ on 127.0.0.1 for the tests and the benchmark: it serves the page's files only and
// remembers every path asked for.
import {createServer} from "node:http";
import {readFile} from "node:fs/promises";
import {extname, join, normalize} from "node:path";

const kTypes = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript",
                ".css": "text/css", ".wasm": "application/wasm", ".json": "application/json"};

// extra: {"/path": {body, type}} served beside the files (the benchmark's page and its iconv-lite).
export async function serve(root, extra = {}) {
  const asked = [];
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    asked.push(path);
    if (path in extra) {
      res.writeHead(200, {"content-type": extra[path].type});
      res.end(extra[path].body);
      return;
    }
    const file = join(root, normalize(path === "/" ? "/index.html" : path));
    try {
      const body = await readFile(file);
      res.writeHead(200, {"content-type": kTypes[extname(file)] ?? "application/octet-stream"});
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {origin: `http://127.0.0.1:${server.address().port}`, asked, close: () => server.close()};
}
