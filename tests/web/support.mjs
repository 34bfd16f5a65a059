// What the browser tests share: a static server for the built page, the system's headless
// Chromium in a fresh profile, the headless runner for comparisons, and a small PNG reader.
import { spawn } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { inflateSync } from "node:zlib";
import { createRequire } from "node:module";

export const repo = resolve(new URL("../..", import.meta.url).pathname);
// The npm driver (playwright-core, which uses the system's Chromium) as scripts/test-web installs
// it, in the web build's folder; or the checkout's own node_modules.
const modules = process.env.DH_NODE_MODULES || join(repo, "node_modules");
const { chromium } = createRequire(join(modules, "resolve.js"))("playwright-core");
export const site = process.env.DH_WEB_SITE || join(repo, "build-web", "site");
export const runnerBinary = process.env.DH_RUNNER || join(repo, "build", "bin", "doubleheader");
export const serverBinary = process.env.DH_SERVER_BIN || join(repo, "build", "bin", "doubleheader-server");
const browserPath = process.env.DH_CHROMIUM || "/usr/bin/chromium";

const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream", ".png": "image/png", ".ttf": "font/ttf", ".txt": "text/plain",
  ".plist": "application/xml", ".json": "application/json", ".css": "text/css", ".woff2": "font/woff2",
  ".webmanifest": "application/manifest+json",
};

// Serves `root` on a free loopback port; resolves to { url, close }.
export function serveStatic(root) {
  return new Promise((done) => {
    const server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
      const file = join(root, path);
      if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream", "Cache-Control": "no-store" });
      createReadStream(file).pipe(res);
    });
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      done({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// Headless Chromium with a new empty profile; nothing downloaded, no background traffic.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "dh-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 320, height: 480 },
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const errors = [];
  context.on("page", (p) => p.on("pageerror", (e) => errors.push(e.message)));
  return {
    context,
    errors,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page in test mode (frames stepped by the test) and waits until the game can run commands.
export async function openGame(browser, base, query = "") {
  const page = browser.context.pages()[0] || (await browser.context.newPage());
  page.on("pageerror", (e) => browser.errors.push(e.message));
  await page.goto(`${base}/index.html?test${query}`);
  await page.waitForFunction(() => window.dh && window.dh.ready, null, { timeout: 30000 });
  await page.evaluate(() => window.dh.ready);
  return page;
}

// Runs command lines in the page; throws on the first that fails.
export async function run(page, lines) {
  return page.evaluate((lines) => {
    const answers = [];
    for (const line of lines) {
      const a = window.dh.run(line);
      if (!a.ok) throw new Error(`${line}: ${a.error}`);
      answers.push(a);
    }
    return answers;
  }, lines);
}

// Runs a script in the headless runner; resolves to { out, dumps (each `dump -` parsed), code }.
// `scale`: window pixels per design point (screenshots).
export function runHeadless(lines, scale = 1) {
  const out = mkdtempSync(join(tmpdir(), "dh-runner-"));
  return new Promise((done, fail) => {
    const child = spawn(runnerBinary, ["--headless", "--script", "-", "--out", out, "--scale", String(scale)], { stdio: ["pipe", "pipe", "inherit"] });
    let stdout = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.on("error", fail);
    child.on("close", (code) => {
      const dumps = stdout.split("\n").filter((l) => l.startsWith("{") || l === "null").map((l) => JSON.parse(l));
      done({ out, dumps, code });
    });
    child.stdin.end(lines.join("\n") + "\n");
  });
}

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG into { width, height, rgba }.
export function decodePng(bytes) {
  const u32 = (o) => bytes.readUInt32BE(o);
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
  let o = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (o < bytes.length) {
    const len = u32(o), kind = bytes.toString("latin1", o + 4, o + 8);
    const body = bytes.subarray(o + 8, o + 8 + len);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit non-interlaced PNGs");
      type = body[9];
    } else if (kind === "IDAT") {
      idat.push(body);
    }
    o += 12 + len;
  }
  const channels = type === 6 ? 4 : type === 2 ? 3 : 0;
  if (!channels) throw new Error(`PNG colour type ${type} not read here`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = src[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    for (let k = 0; k < 3; k++) rgba[i * 4 + k] = rows[i * channels + k];
    rgba[i * 4 + 3] = channels === 4 ? rows[i * channels + 3] : 255;
  }
  return { width, height, rgba };
}

// Every node of a dump, depth first.
export function* nodes(dump) {
  if (!dump) return;
  yield dump;
  for (const key of ["children", "outScene", "inScene"]) {
    const v = dump[key];
    if (Array.isArray(v)) for (const c of v) yield* nodes(c);
    else if (v && typeof v === "object") yield* nodes(v);
  }
}

// The reference game server with its WebSocket listener, on free loopback ports, with a fresh
// database (or the file `db`); resolves to { tcpPort, wsPort, stop }.
export async function startServer({ db } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "dh-server-"));
  const child = spawn(serverBinary, ["--address", "127.0.0.1", "--port", "0", "--ws-port", "0", "--db", db || join(dir, "s.sqlite3"),
    "--port-file", join(dir, "tcp"), "--ws-port-file", join(dir, "ws"), "--quiet"], { stdio: ["ignore", "inherit", "inherit"] });
  const read = (name) => (existsSync(join(dir, name)) ? Number(readFileSync(join(dir, name), "utf8").trim()) : 0);
  for (let i = 0; i < 200 && !(read("tcp") && read("ws")); i++) await new Promise((r) => setTimeout(r, 25));
  if (!read("ws")) {
    child.kill();
    throw new Error("the game server did not start");
  }
  return {
    tcpPort: read("tcp"),
    wsPort: read("ws"),
    stop: () =>
      new Promise((r) => {
        child.on("close", () => {
          rmSync(dir, { recursive: true, force: true });
          r();
        });
        child.kill("SIGTERM");
      }),
  };
}

// Headless Chromium for tests that need contexts of their own (a phone's screen and touch, a
// device pixel ratio, a network condition); each context starts with empty storage.
export async function launchPlainBrowser() {
  const browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"],
  });
  const errors = [];
  return {
    browser,
    errors,
    async newContext(options = {}) {
      const context = await browser.newContext({ viewport: { width: 320, height: 480 }, ...options });
      context.on("page", (p) => p.on("pageerror", (e) => errors.push(process.env.DH_ERROR_STACKS ? e.stack : e.message)));
      return context;
    },
    close: () => browser.close(),
  };
}

// Opens the page as a player does (no test mode: the page paces itself) and waits for its first
// frame on the screen.
export async function openLive(context, base, query = "") {
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(`${base}/index.html${query}`);
  await page.waitForFunction(() => window.dh && window.dh.firstFrameAt > 0, null, { timeout: 60000 });
  return page;
}

// Debian's nginx serving `root` with the repository's config (scripts/web-nginx) on a free
// loopback port; resolves to { url, stop }.
export async function startNginx(root) {
  const dir = mkdtempSync(join(tmpdir(), "dh-nginx-"));
  await new Promise((done, fail) => {
    const child = spawn(join(repo, "scripts", "web-nginx"), [root, dir], { stdio: ["ignore", "inherit", "inherit"] });
    child.on("error", fail);
    child.on("close", (code) => (code === 0 ? done() : fail(new Error(`scripts/web-nginx exited with ${code}`))));
  });
  const port = Number(readFileSync(join(dir, "port"), "utf8").trim());
  const pid = Number(readFileSync(join(dir, "nginx.pid"), "utf8").trim());
  return {
    url: `http://127.0.0.1:${port}`,
    async stop() {
      try {
        process.kill(pid, "SIGQUIT");
      } catch (e) {
        if (e.code !== "ESRCH") throw e;
      }
      for (let i = 0; i < 400 && existsSync(join(dir, "nginx.pid")); i++) await new Promise((r) => setTimeout(r, 25));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
