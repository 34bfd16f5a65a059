// A write the server could not store, in a real browser against the real server: the server's
// database sits on a small disk of its own (a tmpfs the test mounts; root only, skipped otherwise)
// that fills up. The nickname the player types is refused there, the page is not told the close
// that means "stored", keeps the change pending and sends it again; once there is room again it is
// stored, and the page stops sending it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openGame, run, serveStatic, site, startServer } from "./support.mjs";

let browser;
const sites = [];

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const s of sites) await s.close();
});

// Writes `path` until the disk holding it has no byte left.
function fillUp(path) {
  const fd = openSync(path, "w");
  const block = Buffer.alloc(64 * 1024, 0x78);
  let written = 0;
  try {
    for (;;) written += writeSync(fd, block);
  } catch (e) {
    if (e.code !== "ENOSPC") throw e;
  }
  // Then in ever smaller pieces, down to single bytes, so nothing is left.
  for (let size = block.length / 2; size >= 1; size = Math.floor(size / 2)) {
    try {
      for (;;) written += writeSync(fd, block, 0, size);
    } catch (e) {
      if (e.code !== "ENOSPC") throw e;
    }
  }
  closeSync(fd);
  return written;
}

// Steps frames in the page at a player's pace (a frame each 1/60 s of the wall clock, yielding to
// the browser in between, so WebSocket events come in as they would in play and no request runs
// out of game time before the network could answer), until `condition` (the source of a function
// of the trace's events) holds; at most maxFrames. Resolves to the events when it held, or null.
function stepUntil(page, condition, maxFrames) {
  return page.evaluate(
    async ({ condition, maxFrames }) => {
      const holds = new Function("events", `return (${condition})(events);`);
      const start = performance.now();
      const paced = (frame) =>
        new Promise((r) => setTimeout(r, Math.max(0, start + (frame * 1000) / 60 - performance.now())));
      const events = () =>
        FS.readFile("/dh/trace.jsonl", { encoding: "utf8" })
          .split("\n")
          .filter((l) => l.startsWith("{"))
          .map((l) => JSON.parse(l));
      for (let frame = 0; frame < maxFrames; frame++) {
        await paced(frame);
        const a = window.dh.run("frames 1");
        if (!a.ok) throw new Error(a.error);
        if (frame % 6 === 0) {
          const all = events();
          if (holds(all)) return all;
        }
      }
      const all = events();
      return holds(all) ? all : null;
    },
    { condition, maxFrames },
  );
}

// The avatar uploads (category 2, command 1), each with whether its connection ended with the
// server's orderly close, which the page takes as "stored" (traced as a disconnect by the server;
// the page's own close after the upload, and an end it gives up on, are traced as by the client).
const uploadsSource = `(events) => {
  const stored = new Set(events.filter((e) => e.event === "disconnect" && e.by === "server").map((e) => e.conn));
  return events.filter((e) => e.event === "frame-sent" && e.category === 2 && e.command === 1)
    .map((e) => ({ conn: e.conn, stored: stored.has(e.conn) }));
}`;
const uploads = (events) => new Function(`return ${uploadsSource};`)()(events);

function storedNickname(db) {
  const py = spawnSync("python3", ["-c",
    "import sqlite3,sys; c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro', uri=True);" +
    "print('\\n'.join(r[0] for r in c.execute('SELECT nickname FROM players')))", db], { encoding: "utf8" });
  assert.equal(py.status, 0, py.stderr);
  return py.stdout.split("\n").filter((l) => l);
}

describe("a write the server did not store", () => {
  test("a nickname refused on the server's full disk stays pending, is sent again and is stored once there is room", async (t) => {
    if (process.getuid() !== 0) {
      t.skip("mounting a tmpfs needs root");
      return;
    }
    const dir = mkdtempSync(join(tmpdir(), "dh-webwrite-"));
    const disk = join(dir, "disk");
    mkdirSync(disk);
    const mounted = spawnSync("mount", ["-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", disk], { encoding: "utf8" });
    if (mounted.status !== 0) {
      rmSync(dir, { recursive: true, force: true });
      t.skip(`cannot mount a tmpfs: ${mounted.stderr}`);
      return;
    }
    const db = join(disk, "s.sqlite3");
    let server = null;
    try {
      server = await startServer({ db });
      const http = await serveStatic(site);
      sites.push(http);
      const page = await openGame(browser, http.url, `&server=127.0.0.1:${server.wsPort}`);
      await run(page, ["seed 21", "lang en", "launch"]);
      // First use: the nickname prompt comes up by itself, and the account is made meanwhile.
      const made = await stepUntil(page, `(events) => events.some((e) => e.event === "frame-recv" && e.category === 1 && e.command === 5)`, 60 * 30);
      assert.ok(made, "the account was made");
      const prompt = await stepUntil(page, `() => JSON.stringify(window.dh.run("dump -").dump).includes('"TitleNodeAvatarSetting"')`, 60 * 10);
      assert.ok(prompt, "the nickname prompt is up");

      // The disk fills up; then the player names themself.
      assert.ok(fillUp(join(disk, "ballast")) > 0);
      await run(page, ["tap 175 103"]);
      assert.equal(await page.evaluate(() => Module._dh_text_editing()), 1, "the nickname box is open");
      await run(page, ["type Zed", "enter", "frames 2", "tap 296 80"]);

      // Refused: no upload's connection ends with the close that confirms it, so the page keeps
      // the change and sends it again (on its retry every 2 s of game time) while the disk is full.
      const refused = await stepUntil(page, `(events) => (${uploadsSource})(events).length >= 4`, 60 * 30);
      assert.ok(refused, "the nickname was sent again after the refused uploads");
      for (const u of uploads(refused)) assert.equal(u.stored, false, `upload on connection ${u.conn} taken as stored on a full disk`);

      // Room again: the next upload is stored, confirmed by the server's orderly close, and then
      // nothing is pending any more.
      rmSync(join(disk, "ballast"));
      const stored = await stepUntil(page, `(events) => (${uploadsSource})(events).some((x) => x.stored)`, 60 * 60);
      assert.ok(stored, "the nickname was stored once there was room");
      const count = uploads(stored).length;
      const quiet = await stepUntil(page, `(events) => (${uploadsSource})(events).length > ${count}`, 60 * 6);
      assert.equal(quiet, null, "no upload after the stored one: nothing is pending");
      assert.deepEqual(browser.errors, []);
      // What the server kept, read from its file once it has stopped.
      const stopping = server;
      server = null;
      await stopping.stop();
      assert.deepEqual(storedNickname(db), ["Zed"], "the server holds the nickname");
    } finally {
      if (server) await server.stop();
      spawnSync("umount", ["-l", disk]);
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
