// The WebGL2 renderer in headless Chromium (SwiftShader) against the headless runner's frames:
// frames without text match within the window's tolerance (at most 1 % of pixels more than 30
// apart in a channel), at the design size and at a phone's density.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { decodePng, launchPlainBrowser, runHeadless, serveStatic, site } from "./support.mjs";

let chrome, http;
before(async () => {
  chrome = await launchPlainBrowser();
  http = await serveStatic(site);
});
after(async () => {
  if (chrome) await chrome.close();
  if (http) await http.close();
});

// Pixels of `a` and `b` (same size) differing by more than 30 in some channel.
function farApart(a, b) {
  let n = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (Math.abs(a.rgba[i] - b.rgba[i]) > 30 || Math.abs(a.rgba[i + 1] - b.rgba[i + 1]) > 30 ||
        Math.abs(a.rgba[i + 2] - b.rgba[i + 2]) > 30) n++;
  }
  return n;
}

describe("the WebGL2 renderer", () => {
  for (const c of [
    { name: "launch", scale: 1, script: ["seed 3", "online off", "lang en", "launch"] },
    { name: "play", scale: 1, script: ["seed 3", "online off", "lang en", "launch", "scene play", "wait 2"] },
    { name: "fade", scale: 1, script: ["seed 3", "online off", "lang en", "launch", "scene play", "frames 12"] },
    { name: "play-x3", scale: 3, script: ["seed 3", "online off", "lang en", "launch", "scene play", "wait 2"] },
  ]) {
    test(`draws the ${c.name} frame as the headless renderer does`, async () => {
      const context = await chrome.newContext({ viewport: { width: 320, height: 480 }, deviceScaleFactor: c.scale });
      try {
        const page = await context.newPage();
        await page.goto(`${http.url}/index.html?test&renderer=webgl`);
        await page.waitForFunction(() => window.dh && window.dh.ready, null, { timeout: 30000 });
        await page.evaluate(() => window.dh.ready);
        const w = 320 * c.scale, h = 480 * c.scale;
        const web = await page.evaluate(({ script, w, h }) => {
          const canvas = document.getElementById("screen");
          canvas.width = w;
          canvas.height = h;
          for (const line of script) {
            const a = window.dh.run(line);
            if (!a.ok) throw new Error(`${line}: ${a.error}`);
            // The launch sizes the window at one pixel a point; the page's is the canvas's.
            if (line === "launch") Module._dh_resize(w, h);
          }
          const renderer = window.dh.renderer();
          if (!window.dh.captureScreen("/dh/gl.png")) throw new Error("no capture");
          return { renderer, png: window.dh.file("/dh/gl.png") };
        }, { script: c.script, w, h });
        assert.equal(web.renderer, "webgl", "WebGL2 draws the page");
        const gl = decodePng(Buffer.from(web.png, "base64"));
        const headless = await runHeadless([...c.script, `screenshot ${c.name}`, "quit"], c.scale);
        assert.equal(headless.code, 0);
        const ref = decodePng(readFileSync(join(headless.out, `${c.name}.png`)));
        assert.deepEqual([gl.width, gl.height], [ref.width, ref.height]);
        const far = farApart(gl, ref);
        assert.ok(far <= ref.width * ref.height * 0.01, `${far} of ${ref.width * ref.height} pixels more than 30 apart`);
        assert.deepEqual(chrome.errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
