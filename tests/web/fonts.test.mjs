// Text the page meets after the game has started (a nickname, a friend's name) may need a face of
// the Japanese font the page has not loaded yet: it is measured with the browser's fallback first,
// and measured again once the face has arrived, so what is laid out by its size (a label sized to
// its text, the caret after it) fits what is drawn.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launchBrowser, nodes, openGame, run, serveStatic, site } from "./support.mjs";

let browser;
let http;

before(async () => {
  browser = await launchBrowser();
  http = await serveStatic(site);
});

after(async () => {
  if (browser) await browser.close();
  if (http) await http.close();
});

// A Japanese player's nickname with Roman numerals: the font's own glyphs of them are full width,
// outside the face of the game's own texts (loaded before the game starts), while the system's
// fallback (DejaVu Sans on Debian) has narrower ones, so the two measurements differ.
const nickname = "\u52c7\u8005\u2160\u2161\u2162";

describe("a font face that arrives late", () => {
  test("a label and the caret measured before a face arrived follow the text's width once it is there", async () => {
    const page = await openGame(browser, http.url);
    await run(page, ["seed 3", "online off", "lang ja", "launch"]);
    // The first-use panel with the nickname box comes up on its own.
    const panel = await page.evaluate(() => {
      for (let frame = 0; frame < 60 * 20; frame++) {
        const s = JSON.stringify(window.dh.run("dump -").dump);
        if (s.includes('"TitleNodeAvatarSetting"') && !s.includes("TransitionFade")) return true;
        window.dh.run("frames 1");
      }
      return false;
    });
    assert.ok(panel, "the first-use panel is up");
    // The box is hidden by its screen while edited: the keyboard's text line at the bottom shows
    // the nickname as a label sized to its text, with the caret after it.
    await run(page, ["tap 175 103"]);
    assert.equal(await page.evaluate(() => Module._dh_text_editing()), 1, "the nickname box is open");

    // The keyboard line: a bar holding the text's label and the caret.
    const lineOf = (dump, text) => {
      const line = [...nodes(dump)].find((n) => n.type === "eng::ColorLayer" && (n.children || []).some((c) => c.text === text));
      if (!line) return null;
      const label = line.children.find((c) => c.type === "eng::Label" && c.text === text);
      const caret = line.children.find((c) => c.type !== "eng::Label");
      return label && caret ? { label, caret } : null;
    };
    // What the page measures for the text now (the keyboard line's font, Arial at 16 points).
    const measureSource = `(text) => {
      const out = Module._malloc(8);
      try {
        Module.dhMeasureText(text, "Arial", 16, out, out + 4);
        return HEAPF32[out >> 2];
      } finally {
        Module._free(out);
      }
    }`;

    // Typed and drawn in one go: the face cannot have arrived in between.
    const early = await page.evaluate(({ text, measureSource }) => {
      const changes = window.dh.fontChanges;
      window.dh.run("type " + text);
      window.dh.run("frames 1");
      return { dump: window.dh.run("dump -").dump, width: eval(measureSource)(text), changes };
    }, { text: nickname, measureSource });
    const before = lineOf(early.dump, nickname);
    assert.ok(before, "the keyboard line shows the nickname and the caret");
    assert.equal(before.label.size[0], early.width, "measured with the fallback as typed");

    // The page tells the game once the face has loaded.
    await page.waitForFunction((n) => window.dh.fontChanges > n, early.changes, { timeout: 20000 });
    const late = await page.evaluate(({ text, measureSource }) => {
      window.dh.run("frames 1");
      return { dump: window.dh.run("dump -").dump, width: eval(measureSource)(text), loaded: document.fonts.check("16px 'DH Gothic'", text) };
    }, { text: nickname, measureSource });
    assert.ok(late.loaded, "the face is there");
    assert.notEqual(late.width, early.width, "the face measures the text otherwise than the fallback did");
    const now = lineOf(late.dump, nickname);
    assert.ok(now, "the keyboard line is still up");
    assert.equal(now.label.size[0], late.width, "the label has the width the face gives the text");
    assert.equal(now.caret.x - before.caret.x, late.width - early.width, "the caret stands after the wider text");
    assert.deepEqual(browser.errors, []);
  });
});
