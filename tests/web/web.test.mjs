// The web build in a real browser (the system's headless Chromium), driven through window.dh with
// the runner's own command language, and compared with the headless runner on the same scripts.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { decodePng, launchBrowser, nodes, openGame, run, runHeadless, serveStatic, site, startServer } from "./support.mjs";

let browser;
const sites = [];
// The page from a new origin for each test: each starts with empty browser storage.
async function freshSite() {
  const server = await serveStatic(site);
  sites.push(server);
  return server;
}

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const s of sites) await s.close();
});

const layerOf = (dump, type) => [...nodes(dump)].find((n) => n.type === type);
const typesOf = (dump) => [...nodes(dump)].map((n) => n.type);

describe("the web page", () => {
  test("launches to the title scene, through the same scenes as the headless runner", async () => {
    const http = await freshSite();
    const page = await openGame(browser, http.url);
    const script = ["seed 7", "online off", "lang en", "launch", "dump -", "wait 5", "dump -"];
    const web = (await run(page, script)).map((a) => a.dump).filter((d) => d);
    const headless = await runHeadless([...script, "quit"]);
    assert.equal(headless.code, 0);
    assert.ok(layerOf(web[0], "LaunchLayer"), "the launch scene comes first");
    assert.ok(layerOf(web[1], "TitleLayer"), "then the title");
    assert.deepEqual(typesOf(web[1]), typesOf(headless.dumps[1]), "the same scene graph as the runner's");
    assert.deepEqual(browser.errors, []);
  });

  test("plays a game online to its end with a score, and the title's world ranking comes from the server over WebSocket", async () => {
    const http = await freshSite();
    const server = await startServer();
    try {
      const page = await openGame(browser, http.url, `&server=127.0.0.1:${server.wsPort}`);
      // A player's finger at the bottom, steered under the ball that lands first. Between frames
      // the page yields, so the WebSocket's answers come in as they would while playing.
      const played = await page.evaluate(async () => {
        const yieldNow = () => new Promise((r) => {
          const c = new MessageChannel();
          c.port1.onmessage = () => r();
          c.port2.postMessage(0);
        });
        const cmd = (line) => {
          const a = window.dh.run(line);
          if (!a.ok) throw new Error(`${line}: ${a.error}`);
          return a;
        };
        const all = (n, out = []) => {
          if (!n) return out;
          out.push(n);
          for (const c of n.children || []) all(c, out);
          if (n.inScene) all(n.inScene, out);
          return out;
        };
        const same = (r, w) => r && r[0] === w[0] && r[1] === w[1] && r[2] === w[2] && r[3] === w[3];
        for (const l of ["seed 11", "lang en", "launch", "wait 5", "scene play"]) cmd(l);
        let finger = 160, down = false, layer = null;
        const last = new Map(), states = [];
        for (let frame = 0; frame < 60 * 120; frame++) {
          await yieldNow();
          layer = all(cmd("dump -").dump).find((n) => n.type === "GameMainLayer");
          if (!layer) {
            cmd("frames 1");
            continue;
          }
          if (states.at(-1) !== layer.state) states.push(layer.state);
          if (layer.state >= 14) break;
          const sprites = all(layer);
          const player = sprites.find((n) => same(n.rect, [168, 48, 16, 16]));
          const balls = sprites.filter((n) => n.visible && same(n.rect, [168, 24, 16, 16]));
          const px = player ? player.x : 160;
          let target = px, soonest = Infinity;
          balls.forEach((b, i) => {
            const before = last.get(i);
            last.set(i, b);
            if (!before || b.y >= before.y) return;
            const lane = b.y > 304 + 32 ? 304 + 32 : 112 + 32;
            const t = (b.y - lane) / (before.y - b.y);
            if (t >= 0 && t < soonest) {
              soonest = t;
              target = b.x + (b.x - before.x) * t;
            }
          });
          if (layer.state === 11) {
            finger = Math.round(Math.min(310, Math.max(10, finger + Math.max(-12, Math.min(12, (target - px) / 1.2)))) * 100) / 100;
            cmd(`${down ? "move" : "down"} ${finger} 440`);
            down = true;
          }
          cmd("frames 1");
        }
        if (down) cmd(`up ${finger} 440`);
        const score = layer && layer.score;
        // Back on the title, which asks the server for the world ranking.
        cmd("scene title");
        let ranking = null;
        for (let frame = 0; frame < 60 * 10 && !ranking; frame++) {
          await yieldNow();
          cmd("frames 1");
          const trace = FS.readFile("/dh/trace.jsonl", { encoding: "utf8" });
          if (/"event":"frame-recv","category":3,"command":3\b/.test(trace) || frame === 60 * 10 - 1) {
            cmd("frames 2");
            ranking = all(cmd("dump -").dump).find((n) => n.type === "TitleNodeRanking") || {};
          }
        }
        const trace = FS.readFile("/dh/trace.jsonl", { encoding: "utf8" }).split("\n").filter((l) => l.includes("frame-recv"));
        const fetched = FS.readFile("/dh/trace.jsonl", { encoding: "utf8" }).split("\n").filter((l) => l.includes('"phase":"complete"'));
        return { states, score, fetched: fetched.map((l) => JSON.parse(l)), received: trace.map((l) => JSON.parse(l)), texts: all(ranking).filter((n) => typeof n.text === "string").map((n) => n.text) };
      });
      assert.ok(played.states.includes(11) && played.states.at(-1) >= 14, `the game was played to its end (${played.states})`);
      assert.ok(played.score > 0, `a score was made (${played.score})`);
      const categories = new Set(played.received.map((f) => f.category));
      assert.ok(categories.has(1) && categories.has(3), `account and score answers came over the WebSocket (${[...categories]})`);
      // The web content (catalogue, icons, ad settings) came through fetch from the page's origin.
      assert.ok(played.fetched.length > 0, "web content was asked for");
      for (const f of played.fetched) {
        assert.ok(f.url.startsWith(http.url + "/web/"), f.url);
        assert.equal(f.ok, true, `${f.url}: ${f.status}`);
      }
      // The best score is saved: a reload and a new launch show it on the title.
      await page.evaluate(() => window.dh.persist());
      await page.reload();
      const again = await openGame(browser, http.url, `&server=127.0.0.1:${server.wsPort}`);
      const title = (await run(again, ["seed 12", "lang en", "launch", "wait 5", "dump -"])).at(-1).dump;
      const texts = [...nodes(title)].filter((n) => typeof n.text === "string").map((n) => n.text);
      assert.equal(texts[texts.indexOf("Best Score") + 1], String(played.score), `the title's best score: ${texts}`);
      assert.ok(played.texts.includes(String(played.score)), `the world ranking shows the player's score ${played.score}: ${played.texts}`);
      assert.deepEqual(browser.errors, []);
    } finally {
      await server.stop();
    }
  });

  // Scenes without labels are pixel for pixel the runner's (labels are drawn by the browser): the
  // launch screen, the play scene fading in over the launch screen, the play scene settled.
  for (const shot of [
    { name: "launch", script: ["seed 3", "online off", "lang en", "launch"] },
    { name: "play", script: ["seed 3", "online off", "lang en", "launch", "scene play", "wait 2"] },
    { name: "fade", script: ["seed 3", "online off", "lang en", "launch", "scene play", "frames 12"] },
  ]) {
    test(`draws the ${shot.name} frame exactly as the headless renderer does`, async () => {
      const http = await freshSite();
      const page = await openGame(browser, http.url);
      await run(page, [...shot.script, `screenshot ${shot.name}`]);
      const web = decodePng(Buffer.from(await page.evaluate((n) => window.dh.file(`/dh/${n}.png`), shot.name), "base64"));
      const headless = await runHeadless([...shot.script, `screenshot ${shot.name}`, "quit"]);
      assert.equal(headless.code, 0);
      const ref = decodePng(readFileSync(join(headless.out, `${shot.name}.png`)));
      assert.equal(web.width, ref.width);
      assert.equal(web.height, ref.height);
      let differing = 0;
      for (let i = 0; i < ref.rgba.length; i += 4) if (ref.rgba.readUInt32BE(i) !== web.rgba.readUInt32BE(i)) differing++;
      assert.equal(differing, 0, `${differing} pixels differ`);
      // And what the page shows is that frame.
      const shown = await page.evaluate(() => {
        const c = document.getElementById("screen");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        return Array.from(d.subarray(0, 4 * c.width * 20));
      });
      assert.deepEqual(shown, Array.from(web.rgba.subarray(0, 4 * ref.width * 20)), "the canvas shows the drawn frame");
    });
  }

  test("is played by a person: paced by the browser, a mouse click opens the nickname box and typed keys fill it", async () => {
    const http = await freshSite();
    const page = browser.context.pages()[0] || (await browser.context.newPage());
    await page.goto(`${http.url}/index.html`);
    await page.waitForFunction(() => window.dh && window.dh.ready);
    await page.evaluate(() => window.dh.ready);
    // The page steps frames itself: the title and its first-use panel come up on their own.
    await page.waitForFunction(() => {
      const s = JSON.stringify(window.dh.run("dump -").dump);
      return s.includes('"TitleNodeAvatarSetting"') && !s.includes("TransitionFade");
    }, null, { timeout: 15000 });
    await page.mouse.click(175, 103);
    await page.waitForFunction(() => Module._dh_text_editing() === 1, null, { timeout: 2000 });
    await page.keyboard.type("Ann");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => Module._dh_text_editing() === 0, null, { timeout: 2000 });
    const texts = await page.evaluate(() => [...JSON.stringify(window.dh.run("dump -").dump).matchAll(/"text":"([^"]*)"/g)].map((m) => m[1]));
    assert.ok(texts.includes("Ann"), `the nickname box shows what was typed: ${texts}`);
    assert.deepEqual(browser.errors, []);
  });

  test("decodes every sound of the game with Web Audio", async () => {
    const http = await freshSite();
    const page = await openGame(browser, http.url);
    const durations = await page.evaluate(async () => {
      const out = {};
      for (const f of FS.readdir("/assets/sounds").filter((n) => n.endsWith(".ogg"))) {
        const buffer = await Module.dhAudio.load(`/assets/sounds/${f}`);
        out[f] = buffer ? buffer.duration : 0;
      }
      return out;
    });
    assert.ok(Object.keys(durations).length >= 2, JSON.stringify(durations));
    for (const [file, seconds] of Object.entries(durations)) assert.ok(seconds > 0, `${file} decodes`);
  });

  test("keeps the save across a reload, and starts afresh from a damaged one as the desktop does", async () => {
    const http = await freshSite();
    let page = await openGame(browser, http.url);
    await run(page, ["seed 5", "online off", "lang en", "launch", "wait 5"]);
    // What the game stored, written through the same atomic store the desktop writes.
    const saved = await page.evaluate(async () => {
      await window.dh.persist();
      return FS.readFile("/dh/data/UserDefault.xml", { encoding: "utf8" });
    });
    assert.match(saved, /<userDefaults>[\s\S]*<(int|string) key=/);
    await page.reload();
    page = await openGame(browser, http.url);
    const kept = await page.evaluate(() => FS.readFile("/dh/data/UserDefault.xml", { encoding: "utf8" }));
    assert.equal(kept, saved, "the store is read back from the browser's storage");

    // Damaged: put aside as .corrupt, the game starts empty and still reaches its title.
    await page.evaluate(async () => {
      FS.writeFile("/dh/data/UserDefault.xml", "<userDefaults><int key=");
      await window.dh.persist();
    });
    await page.reload();
    page = await openGame(browser, http.url);
    const answers = await run(page, ["seed 5", "online off", "launch", "wait 5", "dump -"]);
    assert.ok(layerOf(answers.at(-1).dump, "TitleLayer"));
    const files = await page.evaluate(() => FS.readdir("/dh/data"));
    assert.ok(files.includes("UserDefault.xml.corrupt"), `damaged store kept aside (${files})`);
    assert.deepEqual(browser.errors, []);
  });
});
