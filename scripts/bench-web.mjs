// scripts/bench-web.mjs: figures of the web page in the system's headless Chromium, as a player
// meets them (the page not in test mode):
//   - game frames per second (runner frames per wall-clock second) at 320 x 480 CSS pixels and
//     device pixel ratios 1, 2 and 3;
//   - draw + present per frame (medians, ms) at 640 x 960 and 1170 x 2532 canvas pixels (with
//     WebGL, present is the wait for the GPU to finish the frame);
//   - bytes fetched and time to the first frame at 20 Mbit/s (Chromium's network throttling).
// Usage: node scripts/bench-web.mjs [--site DIR] [--url URL] [--seconds S] [--renderer NAME]
//   --url: measure a running site (e.g. `./play --web`'s nginx) instead of serving DIR.
//   --renderer: append `&renderer=NAME` to the page address (e.g. canvas), if the page knows it.
// Needs scripts/test-web's npm driver in build-web/node (or DH_NODE_MODULES).
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const repo = resolve(new URL("..", import.meta.url).pathname);
const modules = process.env.DH_NODE_MODULES || join(repo, "build-web", "node", "node_modules");
process.env.DH_NODE_MODULES = modules;
const { serveStatic, site: defaultSite } = await import("../tests/web/support.mjs");
const { chromium } = createRequire(join(modules, "resolve.js"))("playwright-core");

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
const seconds = Number(opt("--seconds", "4"));
const extra = opt("--renderer", "") ? `&renderer=${opt("--renderer", "")}` : "";
let base = opt("--url", "");
let server = null;
if (!base) {
  server = await serveStatic(opt("--site", defaultSite));
  base = server.url;
}

const browser = await chromium.launch({
  executablePath: process.env.DH_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"],
});

// The page's first drawn frame, whichever page version: its own mark, or the renderer's first draw.
const firstFrameProbe = () => {
  const t0 = performance.now();
  const poll = () => {
    let drawn = false;
    try {
      drawn = (window.dh && window.dh.firstFrameAt > 0) ||
        (!!window.Module && !!Module._dh_last_draw_ms && Module._dh_last_draw_ms() > 0);
    } catch (e) {
      drawn = false;
    }
    if (drawn) window.__firstFrame = (window.dh && window.dh.firstFrameAt) || performance.now();
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
  void t0;
};

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

async function openPaced(viewport, dpr) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: dpr });
  const page = await context.newPage();
  await page.addInitScript(firstFrameProbe);
  await page.goto(`${base}/index.html?bench${extra}`);
  await page.waitForFunction(() => window.__firstFrame > 0, null, { timeout: 60000 });
  return { context, page };
}

// The runner's frame counter, read without a scene dump where the page offers it.
const frameCount = () => (Module._dh_frame ? Module._dh_frame() : window.dh.run("#").frame);

async function gameFps(dpr) {
  const { context, page } = await openPaced({ width: 320, height: 480 }, dpr);
  const r = await page.evaluate(async ([seconds, frameCountSrc]) => {
    const count = eval(frameCountSrc);
    await new Promise((res) => setTimeout(res, 1000)); // past the launch's loading
    const f0 = count(), t0 = performance.now();
    let draws = 0, stop = false;
    const onFrame = () => {
      draws++;
      if (!stop) requestAnimationFrame(onFrame);
    };
    requestAnimationFrame(onFrame);
    await new Promise((res) => setTimeout(res, seconds * 1000));
    stop = true;
    const f1 = count(), t1 = performance.now();
    const c = document.getElementById("screen");
    return { fps: ((f1 - f0) * 1000) / (t1 - t0), animationFrames: (draws * 1000) / (t1 - t0), canvas: `${c.width}x${c.height}` };
  }, [seconds, `(${frameCount.toString()})`]);
  await context.close();
  return r;
}

async function drawPresent(viewport, dpr) {
  const { context, page } = await openPaced(viewport, dpr);
  const r = await page.evaluate(async (seconds) => {
    // The WebGL renderer then waits for the GPU after each frame, so `present` is its work.
    if (Module._dh_set_finish_timing) Module._dh_set_finish_timing(1);
    await new Promise((res) => setTimeout(res, 1000));
    const draw = [], present = [];
    const end = performance.now() + seconds * 1000;
    await new Promise((res) => {
      const onFrame = () => {
        const s = window.dh.frameStats();
        draw.push(s.drawMs);
        present.push(s.presentMs);
        if (performance.now() < end) requestAnimationFrame(onFrame);
        else res();
      };
      requestAnimationFrame(onFrame);
    });
    const c = document.getElementById("screen");
    return { draw, present, canvas: `${c.width}x${c.height}`, renderer: typeof window.dh.renderer === "function" ? window.dh.renderer() : "web" };
  }, seconds);
  await context.close();
  const total = r.draw.map((d, i) => d + r.present[i]);
  return { canvas: r.canvas, renderer: r.renderer, drawMs: median(r.draw), presentMs: median(r.present), totalMs: median(total), samples: total.length };
}

async function firstFrame(mbit, lang) {
  const context = await browser.newContext({ viewport: { width: 320, height: 480 }, locale: lang });
  const page = await context.newPage();
  await page.addInitScript(firstFrameProbe);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  await cdp.send("Network.emulateNetworkConditions", {
    offline: false, latency: 20, downloadThroughput: (mbit * 1e6) / 8, uploadThroughput: (mbit * 1e6) / 8,
  });
  let bytes = 0, counting = true;
  const files = [];
  const urls = new Map();
  cdp.on("Network.responseReceived", (e) => urls.set(e.requestId, e.response.url));
  cdp.on("Network.loadingFinished", (e) => {
    if (!counting) return;
    bytes += e.encodedDataLength;
    files.push(`${(urls.get(e.requestId) || "?").replace(base, "")} ${e.encodedDataLength}`);
  });
  await page.goto(`${base}/index.html?bench${extra}`);
  await page.waitForFunction(() => window.__firstFrame > 0, null, { timeout: 120000, polling: 50 });
  counting = false;
  const ms = await page.evaluate(() => window.__firstFrame);
  await context.close();
  return { mbit, lang, firstFrameMs: Math.round(ms), bytes, files };
}

const out = { url: base, fps: {}, drawPresent: {}, firstFrame: [] };
for (const dpr of [1, 2, 3]) out.fps[`320x480@${dpr}`] = await gameFps(dpr);
out.drawPresent["640x960"] = await drawPresent({ width: 320, height: 480 }, 2);
out.drawPresent["1170x2532"] = await drawPresent({ width: 390, height: 844 }, 3);
out.firstFrame.push(await firstFrame(20, "en-US"));
out.firstFrame.push(await firstFrame(20, "ja-JP"));
console.log(JSON.stringify(out, null, 1));
await browser.close();
if (server) await server.close();
