// The web build in a real browser (the system's headless Chromium), driven through window.dh with
// the runner's own command language, and compared with the headless runner on the same scripts.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { decodePng, launchBrowser, nodes, openGame, run, runHeadless, serveStatic, site } from "./support.mjs";

let http;
let browser;

before(async () => {
  http = await serveStatic(site);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (http) await http.close();
});

const layerOf = (dump, type) => [...nodes(dump)].find((n) => n.type === type);
const typesOf = (dump) => [...nodes(dump)].map((n) => n.type);

describe("the web page", () => {
  test("launches to the title scene, through the same scenes as the headless runner", async () => {
    const page = await openGame(browser, http.url);
    const script = ["seed 7", "online off", "launch", "dump -", "wait 5", "dump -"];
    const web = (await run(page, script)).map((a) => a.dump).filter((d) => d);
    const headless = await runHeadless([...script, "quit"]);
    assert.equal(headless.code, 0);
    assert.ok(layerOf(web[0], "LaunchLayer"), "the launch scene comes first");
    assert.ok(layerOf(web[1], "TitleLayer"), "then the title");
    assert.deepEqual(typesOf(web[1]), typesOf(headless.dumps[1]), "the same scene graph as the runner's");
    assert.deepEqual(browser.errors, []);
  });

  test("plays a game to its end with a score, and the runner replaying the same commands gets the same game", async () => {
    const page = await openGame(browser, http.url);
    // A player's finger at the bottom, steered each frame under the ball that will land first.
    const played = await page.evaluate(() => {
      const commands = [];
      const cmd = (line) => {
        const a = window.dh.run(line);
        if (!a.ok) throw new Error(`${line}: ${a.error}`);
        if (!line.startsWith("dump")) commands.push(line);
        return a;
      };
      const all = (n, out = []) => {
        out.push(n);
        for (const c of n.children || []) all(c, out);
        return out;
      };
      const same = (r, want) => r && r[0] === want[0] && r[1] === want[1] && r[2] === want[2] && r[3] === want[3];
      for (const l of ["seed 11", "online off", "launch", "wait 5", "scene play", "wait 1"]) cmd(l);
      let finger = 160, down = false, last = new Map(), layer = null;
      for (let frame = 0; frame < 60 * 90; frame++) {
        const dump = cmd("dump -").dump;
        layer = all(dump).find((n) => n.type === "GameMainLayer");
        if (!layer || layer.state >= 14) break;
        const sprites = all(layer);
        const player = sprites.find((n) => same(n.rect, [168, 48, 16, 16]));
        const balls = sprites.filter((n) => n.visible && same(n.rect, [168, 24, 16, 16]));
        let target = player ? player.x : 160, soonest = Infinity;
        balls.forEach((b, i) => {
          const before = last.get(i);
          last.set(i, b);
          if (!before || b.y >= before.y) return;
          const vx = b.x - before.x, vy = b.y - before.y;
          const lane = b.y > 304 + 32 ? 304 + 32 : 112 + 32;
          const t = (b.y - lane) / -vy;
          if (t >= 0 && t < soonest) {
            soonest = t;
            target = b.x + vx * t;
          }
        });
        const px = player ? player.x : 160;
        finger = Math.round(Math.min(310, Math.max(10, finger + Math.max(-12, Math.min(12, (target - px) / 1.2)))) * 100) / 100;
        cmd(`${down ? "move" : "down"} ${finger} 440`);
        down = true;
        cmd("frames 1");
      }
      if (down) cmd(`up ${finger} 440`);
      cmd("wait 1");
      const end = all(cmd("dump -").dump).find((n) => n.type === "GameMainLayer");
      return { commands, state: end && end.state, score: end && end.score };
    });
    assert.ok(played.state >= 14, `the game ended (state ${played.state})`);
    assert.ok(played.score > 0, `a score was made (${played.score})`);
    const headless = await runHeadless([...played.commands, "dump -", "quit"]);
    assert.equal(headless.code, 0);
    const end = layerOf(headless.dumps.at(-1), "GameMainLayer");
    assert.equal(end.score, played.score, "the runner's game, same seed and touches, scores the same");
    assert.equal(end.state, played.state);
    assert.deepEqual(browser.errors, []);
  });

  // Scenes without labels are pixel for pixel the runner's (labels are drawn by the browser).
  for (const shot of [
    { name: "launch", script: ["seed 3", "online off", "launch"] },
    { name: "play", script: ["seed 3", "online off", "launch", "scene play", "wait 2"] },
    { name: "play-moved", script: ["seed 3", "online off", "launch", "scene play", "wait 1", "drag 160 440 60 440 0.5", "frames 3"] },
  ]) {
    test(`draws the ${shot.name} frame exactly as the headless renderer does`, async () => {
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

  test("keeps the save across a reload, and starts afresh from a damaged one as the desktop does", async () => {
    let page = await openGame(browser, http.url);
    await run(page, ["seed 5", "online off", "launch", "wait 5"]);
    // A value the game stores, through the same store the desktop writes.
    const saved = await page.evaluate(async () => {
      await window.dh.persist();
      return FS.readFile("/dh/data/UserDefault.xml", { encoding: "utf8" });
    });
    assert.match(saved, /<userDefaults>/);
    await page.reload();
    page = await openGame(browser, http.url);
    const kept = await page.evaluate(() => FS.readFile("/dh/data/UserDefault.xml", { encoding: "utf8" }));
    assert.equal(kept, saved, "the store is read back from the browser's storage");
    await run(page, ["seed 5", "online off", "launch", "wait 1"]);
    const reread = await page.evaluate(() => FS.readFile("/dh/data/UserDefault.xml", { encoding: "utf8" }));
    for (const entry of saved.match(/<(int|string) key="[^"]+">[^<]*</g) || []) {
      assert.ok(reread.includes(entry), `kept after the relaunch: ${entry}`);
    }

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
