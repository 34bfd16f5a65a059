// The page's HTTP client against real HTTP servers that misbehave: one that never answers (the
// connect time-out ends the transfer, long before the transfer's own time-out) and one that sends
// an endless body (the body cap ends the transfer while it streams, without reading the rest).
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openGame, serveStatic, site } from "./support.mjs";

let browser, http;
before(async () => {
  browser = await launchBrowser();
  http = await serveStatic(site);
});
after(async () => {
  if (browser) await browser.close();
  if (http) await http.close();
});

// A server whose every answer is `answer(req, res, seen)`; `seen` counts what happened.
function misbehaving(answer) {
  const seen = { requests: 0, closed: 0, bytes: 0 };
  const server = createServer((req, res) => {
    seen.requests++;
    req.socket.on("close", () => seen.closed++);
    answer(req, res, seen);
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () =>
      done({ url: `http://127.0.0.1:${server.address().port}`, seen, close: () => { server.closeAllConnections(); return new Promise((r) => server.close(r)); } })));
}

// Launches the game with its web content at `base` and runs frames until every request it made has
// completed (at most `seconds` of wall clock); returns the trace's HTTP events.
async function fetchedBy(base, seconds) {
  const page = await openGame(browser, http.url);
  return page.evaluate(async ({ base, seconds }) => {
    const yieldNow = () => new Promise((r) => setTimeout(r, 5));
    for (const l of ["seed 4", "lang en", `web ${base}`, "launch"]) window.dh.run(l);
    const end = performance.now() + seconds * 1000;
    const http = () => FS.readFile("/dh/trace.jsonl", { encoding: "utf8" }).split("\n").filter((l) => l.includes('"event":"http"')).map((l) => JSON.parse(l));
    const start = performance.now();
    let events = http();
    while (performance.now() < end) {
      window.dh.run("frames 1");
      await yieldNow();
      events = http();
      const asked = events.filter((e) => e.phase === "request").length;
      if (asked > 0 && events.filter((e) => e.phase === "complete").length >= asked) break;
    }
    return { events, ms: performance.now() - start };
  }, { base, seconds });
}

describe("the page's HTTP client", () => {
  test("ends a transfer that gets no answer at the connect time-out", async () => {
    const server = await misbehaving(() => {}); // never answers
    try {
      const { events, ms } = await fetchedBy(`${server.url}/stall`, 50);
      const asked = events.filter((e) => e.phase === "request");
      const done = events.filter((e) => e.phase === "complete");
      assert.ok(asked.length > 0, "the game asked for its web content");
      assert.equal(done.length, asked.length, `every request ended (${ms.toFixed(0)} ms)`);
      for (const e of done) assert.equal(e.ok, false, e.url);
      // Ended by the 10 s connect time-out, not the 60 s transfer time-out: well before 50 s.
      assert.ok(ms < 50000, `${ms} ms`);
      for (let i = 0; i < 400 && server.seen.closed < server.seen.requests; i++) await new Promise((r) => setTimeout(r, 25));
      assert.equal(server.seen.closed, server.seen.requests, "the browser let go of each connection");
    } finally {
      await server.close();
    }
  });

  test("ends a transfer whose body passes the cap while it streams", async () => {
    const total = 256 * 1024 * 1024;
    const server = await misbehaving((req, res, seen) => {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Access-Control-Allow-Origin": "*" });
      const chunk = Buffer.alloc(64 * 1024, 0x78);
      let sent = 0;
      const pump = () => {
        while (sent < total && !res.destroyed) {
          sent += chunk.length;
          seen.bytes += chunk.length;
          if (!res.write(chunk)) return res.once("drain", pump);
        }
        res.end();
      };
      res.on("close", () => (sent = total));
      pump();
    });
    try {
      const { events } = await fetchedBy(`${server.url}/big`, 60);
      const asked = events.filter((e) => e.phase === "request");
      const done = events.filter((e) => e.phase === "complete");
      assert.ok(asked.length > 0);
      assert.equal(done.length, asked.length, "every request ended");
      for (const e of done) assert.deepEqual([e.ok, e.bytes], [false, 0], e.url);
      for (let i = 0; i < 400 && server.seen.closed < server.seen.requests; i++) await new Promise((r) => setTimeout(r, 25));
      assert.equal(server.seen.closed, server.seen.requests, "each connection closed by the browser");
      // 16 MB cap: each transfer was cut off far short of the 256 MB the server would send.
      assert.ok(server.seen.bytes < server.seen.requests * 128 * 1024 * 1024, `${server.seen.bytes} bytes sent`);
      assert.deepEqual(browser.errors, []);
    } finally {
      await server.close();
    }
  });
});
