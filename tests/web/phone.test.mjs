// The web page as a player meets it on a phone: paced by the browser at any device pixel ratio, a
// game of its own each visit, touch as the mouse, served by nginx with compressed files and a
// small first download, and installed for visits without network.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { launchPlainBrowser, nodes, openLive, serveStatic, site, startNginx } from "./support.mjs";

let chrome;
const servers = [];
const folders = [];
async function freshSite(root = site) {
  const server = await serveStatic(root);
  servers.push(server);
  return server;
}

before(async () => {
  chrome = await launchPlainBrowser();
});

after(async () => {
  if (chrome) await chrome.close();
  for (const s of servers) await (s.close || s.stop)();
  for (const f of folders) rmSync(f, { recursive: true, force: true });
});

const layer = (dump, type) => [...nodes(dump)].find((n) => n.type === type);
const dumpOf = (page) => page.evaluate(() => window.dh.run("dump -").dump);

describe("the page on a phone", () => {
  // The game's clock keeps to the wall clock whatever a frame costs to draw: every wall-clock
  // 1/60 s is a game frame run or (past the lag limit) dropped, and each animation frame draws at
  // most once.
  for (const dpr of [1, 2, 3]) {
    test(`runs the game in real time at 320 x 480 and device pixel ratio ${dpr}`, async () => {
      const context = await chrome.newContext({ deviceScaleFactor: dpr });
      try {
        const http = await freshSite();
        const page = await openLive(context, http.url);
        const r = await page.evaluate(async () => {
          const start = { ...window.dh.loopStats(), at: performance.now() };
          let animationFrames = 0;
          await new Promise((done) => {
            const step = () => {
              animationFrames++;
              if (performance.now() - start.at < 2500) requestAnimationFrame(step);
              else done();
            };
            requestAnimationFrame(step);
          });
          const end = { ...window.dh.loopStats(), at: performance.now() };
          const c = document.getElementById("screen");
          return { start, end, animationFrames, canvas: [c.width, c.height] };
        });
        assert.deepEqual(r.canvas, [320 * dpr, 480 * dpr], "the canvas has the screen's pixels");
        const wallFrames = ((r.end.at - r.start.at) / 1000) * 60;
        const played = r.end.frame - r.start.frame;
        const dropped = (r.end.droppedSeconds - r.start.droppedSeconds) * 60;
        // Frames run plus frames dropped account for the wall clock, to the frame or two that
        // the last animation frame had not yet run.
        assert.ok(Math.abs(played + dropped - wallFrames) <= 10, `played ${played} + dropped ${dropped.toFixed(1)} of ${wallFrames.toFixed(1)}`);
        assert.ok(played >= wallFrames * 0.5, `most of the time is played: ${played} of ${wallFrames.toFixed(1)}`);
        const draws = r.end.draws - r.start.draws;
        assert.ok(draws >= 1 && draws <= r.animationFrames + 1, `${draws} draws in ${r.animationFrames} animation frames`);
        assert.ok(draws <= played, `no frame drawn twice (${draws} draws, ${played} frames)`);
        assert.deepEqual(chrome.errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test("seeds and clocks each fresh visit from the real time, as a device does", async () => {
    const http = await freshSite();
    const seeds = [];
    for (let visit = 0; visit < 2; visit++) {
      const context = await chrome.newContext();
      try {
        if (visit === 1) {
          // The clock's next second, so the second visit cannot share the first one's.
          const page = await context.newPage();
          await page.waitForFunction((s) => Date.now() / 1000 >= s + 1, seeds[0], { timeout: 5000 });
        }
        const page = await openLive(context, http.url);
        const seen = await page.evaluate(() => ({
          seed: window.dh.seed,
          now: Date.now() / 1000,
          trace: FS.readFile("/dh/trace.jsonl", { encoding: "utf8" }),
        }));
        assert.ok(Math.abs(seen.seed - seen.now) < 60, `seed ${seen.seed} is the time (${seen.now})`);
        assert.match(seen.trace, /"event":"log","text":"Init Random = \d+"/);
        seeds.push(seen.seed);
      } finally {
        await context.close();
      }
    }
    assert.notEqual(seeds[0], seeds[1], "two visits, two games");
    assert.deepEqual(chrome.errors, []);
  });

  test("a finger drags the characters; the page neither scrolls, zooms nor selects under it", async () => {
    const context = await chrome.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
    try {
      const http = await freshSite();
      const page = await openLive(context, http.url);
      const style = await page.evaluate(() => {
        const s = getComputedStyle(document.getElementById("screen"));
        return { touch: s.touchAction, select: getComputedStyle(document.body).userSelect };
      });
      assert.deepEqual(style, { touch: "none", select: "none" });
      await page.waitForFunction(() => window.dh.run("dump -").dump.type !== undefined && JSON.stringify(window.dh.run("dump -").dump).includes('"TitleLayer"'), null, { timeout: 20000 });
      await page.evaluate(() => window.dh.run("scene play"));
      // The game state, where a drag steers (the challenger request fails first: no server).
      await page.waitForFunction(() => {
        const find = (n) => (!n ? null : n.type === "GameMainLayer" ? n : (n.children || []).map(find).find((x) => x) || find(n.inScene));
        const l = find(window.dh.run("dump -").dump);
        return l && l.state === 11;
      }, null, { timeout: 30000, polling: 100 });
      const before = layer(await dumpOf(page), "GameMainLayer").characters.map((c) => c.position[0]);
      // Design point (x, 440) on this screen: 320 x 480 fitted into 390 x 844, centred.
      const scale = Math.min(390 / 320, 844 / 480);
      const at = (x, y) => ({ x: (390 - 320 * scale) / 2 + x * scale, y: (844 - 480 * scale) / 2 + y * scale });
      const cdp = await context.newCDPSession(page);
      const touch = (type, p) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: p ? [{ ...p, id: 1 }] : [] });
      await touch("touchStart", at(before[0], 440));
      for (let i = 1; i <= 10; i++) {
        await touch("touchMove", at(before[0] - i * 8, 440));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      }
      await page.waitForFunction((x0) => {
        const find = (n) => (!n ? null : n.type === "GameMainLayer" ? n : (n.children || []).map(find).find((x) => x));
        const l = find(window.dh.run("dump -").dump);
        return l && l.characters.every((c) => c.position[0] < x0 - 40);
      }, before[0], { timeout: 10000 });
      await touch("touchEnd");
      const moved = layer(await dumpOf(page), "GameMainLayer").characters.map((c) => c.position[0]);
      assert.ok(moved[0] < before[0] - 40 && moved[1] < before[1] - 40, `both moved left: ${before} -> ${moved}`);
      const view = await page.evaluate(() => ({ x: scrollX, y: scrollY, zoom: visualViewport.scale, selected: String(getSelection()) }));
      assert.deepEqual(view, { x: 0, y: 0, zoom: 1, selected: "" });
      assert.deepEqual(chrome.errors, []);
    } finally {
      await context.close();
    }
  });

  test("a tap on the nickname box brings up the phone's keyboard, what it types fills the box, and Japanese glyphs fetch their font", async () => {
    const context = await chrome.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
    try {
      const http = await freshSite();
      const page = await openLive(context, http.url);
      // The first-use panel with the nickname box comes up on its own.
      await page.waitForFunction(() => {
        const s = JSON.stringify(window.dh.run("dump -").dump);
        return s.includes('"TitleNodeAvatarSetting"') && !s.includes("TransitionFade");
      }, null, { timeout: 20000 });
      const scale = Math.min(390 / 320, 844 / 480);
      const at = (x, y) => ({ x: (390 - 320 * scale) / 2 + x * scale, y: (844 - 480 * scale) / 2 + y * scale });
      await page.touchscreen.tap(at(175, 103).x, at(175, 103).y);
      // The hidden text field has the focus: a phone shows its keyboard for it.
      await page.waitForFunction(() => Module._dh_text_editing() === 1 && document.activeElement && document.activeElement.tagName === "INPUT", null, { timeout: 5000 });
      await page.keyboard.insertText("Kei");
      await page.waitForFunction(() => JSON.stringify(window.dh.run("dump -").dump).includes('"text":"Kei"'), null, { timeout: 5000 });
      // A glyph none of the game's own texts has: the rest of the Japanese font comes on demand.
      const fonts = () => performance.getEntriesByType("resource").map((e) => e.name.split("/").pop()).filter((n) => n.startsWith("ipag"));
      assert.deepEqual(await page.evaluate(fonts), [], "no Japanese font for an English player's Latin screens");
      await page.keyboard.insertText("\u9b31");
      await page.waitForFunction((f) => eval(f)().includes("ipag-rest.woff2"), `(${fonts})`, { timeout: 20000 });
      assert.deepEqual(chrome.errors, []);
    } finally {
      await context.close();
    }
  });

  test("is served by nginx compressed, and an English player's first frame needs the small fonts only", async () => {
    const nginx = await startNginx(site);
    servers.push(nginx);
    for (const c of [
      { locale: "en-US", wants: [], never: ["ipag-game.woff2", "ipag-rest.woff2"] },
      { locale: "ja-JP", wants: ["ipag-game.woff2"], never: ["ipag-rest.woff2"] },
    ]) {
      const context = await chrome.newContext({ locale: c.locale });
      try {
        const page = await context.newPage();
        const cdp = await context.newCDPSession(page);
        await cdp.send("Network.enable");
        // Chromium's throttling: 20 Mbit/s each way, 20 ms round trip.
        await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 20, downloadThroughput: 2.5e6, uploadThroughput: 2.5e6 });
        const fetched = new Map();
        let counting = true, bytes = 0;
        cdp.on("Network.responseReceived", (e) => fetched.set(e.requestId, { url: e.response.url, headers: e.response.headers }));
        cdp.on("Network.loadingFinished", (e) => {
          if (counting) bytes += e.encodedDataLength;
        });
        await page.goto(`${nginx.url}/index.html`);
        const markShown = await page.evaluate(() => !!document.getElementById("loading") || window.dh.firstFrameAt > 0);
        await page.waitForFunction(() => window.dh && window.dh.firstFrameAt > 0, null, { timeout: 60000 });
        counting = false;
        assert.ok(markShown, "a loading mark until the first frame");
        assert.equal(await page.evaluate(() => document.getElementById("loading")), null, "gone with the first frame");
        const byName = new Map([...fetched.values()].map((f) => [f.url.split("/").pop().split("?")[0], f.headers]));
        const header = (h, name) => h[Object.keys(h).find((k) => k.toLowerCase() === name)];
        const wasm = byName.get("doubleheader.wasm");
        assert.ok(wasm, "the game's code was fetched");
        assert.match(header(wasm, "content-type"), /^application\/wasm/);
        assert.match(header(wasm, "content-encoding") || "", /^(br|gzip)$/, "precompressed");
        assert.match(header(wasm, "cache-control") || "", /no-cache/);
        for (const f of c.wants) assert.ok(byName.has(f), `${c.locale}: ${f} fetched`);
        for (const f of c.never) assert.ok(!byName.has(f), `${c.locale}: ${f} not fetched`);
        if (c.locale === "en-US") assert.ok(bytes <= 2e6, `${bytes} bytes before the first frame`);
      } finally {
        await context.close();
      }
    }
    assert.deepEqual(chrome.errors, []);
  });

  test("a second visit without network plays offline, and a new build replaces the old files on the next online visit", async () => {
    const root = mkdtempSync(join(tmpdir(), "dh-site-"));
    folders.push(root);
    cpSync(site, root, { recursive: true });
    const http = await freshSite(root);
    const context = await chrome.newContext();
    try {
      let page = await openLive(context, http.url);
      // Installable: the manifest the page names, with icons that load.
      const app = await page.evaluate(async () => {
        const href = document.querySelector('link[rel="manifest"]').href;
        const m = await (await fetch(href)).json();
        const icons = await Promise.all(m.icons.map(async (i) => {
          const r = await fetch(new URL(i.src, href));
          const img = await createImageBitmap(await r.blob());
          return `${i.sizes}:${img.width}x${img.height}`;
        }));
        return { name: m.name, display: m.display, start: m.start_url, icons };
      });
      assert.deepEqual(app, { name: "Double Header", display: "fullscreen", start: "./index.html", icons: ["192x192:192x192", "512x512:512x512"] });
      await page.waitForFunction(() => window.dh.offlineReady, null, { timeout: 20000 });
      await page.evaluate(() => window.dh.offlineReady);
      await context.setOffline(true);
      await page.reload();
      await page.waitForFunction(() => window.dh && window.dh.firstFrameAt > 0, null, { timeout: 30000 });
      await page.waitForFunction(() => JSON.stringify(window.dh.run("dump -").dump).includes('"TitleLayer"'), null, { timeout: 30000 });
      const offline = await page.evaluate(() => ({ online: navigator.onLine, trace: FS.readFile("/dh/trace.jsonl", { encoding: "utf8" }) }));
      assert.equal(offline.online, false);
      assert.match(offline.trace, /"method":"IsInternetConnection"[^\n]*"result":false/, "the game asked and heard it is offline");

      // A new build: other page bytes and another worker digest.
      const marker = `build-${Date.now()}`;
      const html = readFileSync(join(root, "index.html"), "utf8");
      writeFileSync(join(root, "index.html"), html.replace("<head>", `<head>\n<meta name="dh-test-build" content="${marker}">`));
      const sw = readFileSync(join(root, "sw.js"), "utf8");
      writeFileSync(join(root, "sw.js"), sw.replace(/const BUILD = "([^"]*)"/, (_, b) => `const BUILD = "${b}x"`));
      await context.setOffline(false);
      await page.reload();
      await page.waitForFunction(() => window.dh && window.dh.firstFrameAt > 0, null, { timeout: 30000 });
      // The visit found the new worker (browsers look for one on each navigation): its cache alone.
      const names = await page.evaluate(async () => {
        const end = performance.now() + 30000;
        let names = await caches.keys();
        while (!(names.length === 1 && names[0].endsWith("x")) && performance.now() < end) {
          await new Promise((r) => setTimeout(r, 50));
          names = await caches.keys();
        }
        return names;
      });
      assert.equal(names.length, 1, `one cache: ${names}`);
      assert.ok(names[0].endsWith("x"), `the new build's: ${names}`);
      await context.setOffline(true);
      await page.reload();
      await page.waitForFunction(() => window.dh && window.dh.firstFrameAt > 0, null, { timeout: 30000 });
      const shown = await page.evaluate(() => document.querySelector('meta[name="dh-test-build"]')?.content);
      assert.equal(shown, marker, "the new build's page, from the new cache");
      assert.deepEqual(chrome.errors, []);
    } finally {
      await context.close();
    }
  });
});
