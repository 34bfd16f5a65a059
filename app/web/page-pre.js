// The page side of the web build, joined in front of the compiled game (--pre-js): the browser
// storage behind the save, the canvas the frames are shown in, input, text rasterising, Web Audio,
// and window.dh, the runner's command language for people and tests.
var Module = typeof Module !== "undefined" ? Module : {};
(function () {
  "use strict";
  const params = new URLSearchParams(location.search);
  const manual = params.has("test"); // a test steps frames itself
  const canvas = document.getElementById("screen");
  // WebGL2 draws the frames, unless asked for the software canvas (?renderer=canvas; test mode
  // too unless ?renderer=webgl), which then shows them through a 2D context. A canvas has one kind
  // of context, so the 2D one is made only when the software canvas presents.
  const wanted = params.get("renderer");
  Module.dhWantsWebGl = wanted === "webgl" || (wanted !== "canvas" && !manual);
  let ctx = null;
  let image = null;
  let started;
  let running = false;
  const ready = new Promise((resolve) => (started = resolve));

  // ---- the save: /dh/data and /dh/external kept in IndexedDB ----
  let syncing = null;
  let syncAgain = false;
  function persist() {
    if (syncing) {
      syncAgain = true;
      return syncing;
    }
    syncing = new Promise((resolve) => {
      FS.syncfs(false, (err) => {
        if (err) console.error("dh: saving to browser storage failed", err);
        resolve(!err);
      });
    }).then((ok) => {
      syncing = null;
      if (syncAgain) {
        syncAgain = false;
        return persist();
      }
      return ok;
    });
    return syncing;
  }
  // ---- fonts ----
  // The game starts once its Latin fonts are there (they are fetched beside the game's own files,
  // so this rarely waits), and the Japanese one too for a Japanese player or a test. Japanese text
  // met later (a nickname in a ranking) loads the faces it needs and then draws its labels again.
  function japanesePlayer() {
    const langs = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""];
    for (const l of langs) {
      const code = String(l).toLowerCase();
      if (code.startsWith("ja")) return true;
      if (code.startsWith("en")) return false;
    }
    return false;
  }
  function fontSheet() {
    const link = document.querySelector('link[href$="fonts.css"]');
    if (!link || link.sheet) return Promise.resolve();
    return new Promise((resolve) => {
      link.addEventListener("load", resolve, { once: true });
      link.addEventListener("error", resolve, { once: true });
    });
  }
  const fontsWanted = ["16px 'DH Sans'", "bold 16px 'DH Sans Bold'"];
  if (manual || japanesePlayer()) fontsWanted.push("16px 'DH Gothic'");
  const fontsLoaded = fontSheet().then(() =>
    Promise.all(fontsWanted.map((f) => document.fonts.load(f, f.includes("Gothic") ? "\u3042\u30b2" : "Ag").catch(() => []))));
  const fontTexts = new Set();
  // Starts loading the faces `text` needs that are not loaded yet; the game then measures its
  // texts and draws its labels again.
  function fontsFor(text) {
    if (!/[^\u0000-\u024f\u2000-\u206f]/.test(text) || fontTexts.has(text)) return;
    if (fontTexts.size > 512) fontTexts.clear();
    fontTexts.add(text);
    const spec = "16px 'DH Gothic'";
    if (document.fonts.check(spec, text)) return;
    document.fonts.load(spec, text).then((faces) => {
      if (!faces.length || !Module._dh_fonts_changed) return;
      Module._dh_fonts_changed();
      dh.fontChanges++;
    }, () => {});
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    addRunDependency("dh-fonts");
    fontsLoaded.then(() => removeRunDependency("dh-fonts"));
    FS.mkdir("/dh");
    for (const dir of ["/dh/data", "/dh/external"]) {
      FS.mkdir(dir);
      FS.mount(IDBFS, {}, dir);
    }
    addRunDependency("dh-storage");
    FS.syncfs(true, (err) => {
      if (err) console.error("dh: reading browser storage failed", err);
      removeRunDependency("dh-storage");
    });
  });

  // ---- the screen ----
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * dpr));
    const h = Math.max(1, Math.round(canvas.clientHeight * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    // A resize before the game has started (a phone's viewport settling) only sizes the canvas.
    if (running) Module._dh_resize(w, h);
  }
  // The first frame shown ends the loading mark.
  function shown() {
    if (dh.firstFrameAt) return;
    dh.firstFrameAt = performance.now();
    document.documentElement.classList.add("dh-running");
    const mark = document.getElementById("loading");
    if (mark) mark.remove();
    // Kept for offline visits once the game runs (its own fetches come first); not in test mode,
    // whose pages are driven frame by frame.
    if (!manual && "serviceWorker" in navigator && window.isSecureContext) {
      navigator.serviceWorker.register("sw.js").then(
        (reg) => (dh.offlineReady = reg.installing || reg.waiting ? new Promise((resolve) => {
          navigator.serviceWorker.addEventListener("controllerchange", () => resolve(true), { once: true });
        }) : Promise.resolve(true)),
        (e) => console.warn("dh: no offline copy:", e && e.message),
      );
    }
  }
  Module.dhShown = shown;
  Module.dhPresent = function (ptr, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!ctx) ctx = canvas.getContext("2d", { alpha: false });
    if (!ctx) return;
    if (!image || image.width !== width || image.height !== height) image = ctx.createImageData(width, height);
    const src = new Uint32Array(HEAPU8.buffer, ptr, width * height);
    const dst = new Uint32Array(image.data.buffer);
    // ARGB words to RGBA bytes (little-endian: ABGR words).
    for (let i = 0; i < src.length; i++) {
      const v = src[i];
      dst[i] = 0xff000000 | ((v & 0xff) << 16) | (v & 0xff00) | ((v >>> 16) & 0xff);
    }
    ctx.putImageData(image, 0, 0);
    shown();
  };

  // ---- text ----
  // The desktop's fonts: Liberation Sans for "Arial", its bold for the bold faces, IPAGothic for
  // Japanese; the browser falls back per glyph along the list.
  function family(name) {
    const bold = /bold/i.test(name);
    return (bold ? "bold " : "") + "%SIZE%px " + (bold ? "'DH Sans Bold'" : "'DH Sans'") + ", 'DH Gothic', sans-serif";
  }
  const textCanvas = document.createElement("canvas");
  const tctx = textCanvas.getContext("2d", { willReadFrequently: true });
  function lineHeight(size) {
    return Math.round(size * 1.15);
  }
  function layout(text, font, size, wrap) {
    tctx.font = family(font).replace("%SIZE%", String(size));
    const lines = [];
    for (const para of text.split("\n")) {
      if (!wrap) {
        lines.push(para);
        continue;
      }
      let line = "";
      for (const ch of Array.from(para)) {
        const next = line + ch;
        if (line && tctx.measureText(next).width > wrap) {
          const space = line.lastIndexOf(" ");
          if (space > 0 && ch !== " ") {
            lines.push(line.slice(0, space));
            line = line.slice(space + 1) + ch;
          } else {
            lines.push(line);
            line = ch === " " ? "" : ch;
          }
        } else {
          line = next;
        }
      }
      lines.push(line);
    }
    return lines;
  }
  Module.dhMeasureText = function (text, font, size, outW, outH) {
    fontsFor(text);
    const px = Math.max(1, Math.round(size));
    const lines = layout(text, font, px, 0);
    let widest = 0;
    for (const l of lines) widest = Math.max(widest, Math.ceil(tctx.measureText(l).width));
    const k = size / px;
    HEAPF32[outW >> 2] = widest * k;
    HEAPF32[outH >> 2] = lines.length * lineHeight(px) * k;
    return 1;
  };
  Module.dhRasterLabel = function (text, font, size, wrap, align, r, g, b, outW, outH) {
    fontsFor(text);
    const lines = layout(text, font, size, wrap);
    let widest = 0;
    for (const l of lines) widest = Math.max(widest, Math.ceil(tctx.measureText(l).width));
    const w = wrap ? wrap : widest;
    const lh = lineHeight(size);
    const h = lines.length * lh;
    if (w <= 0 || h <= 0) return 0;
    textCanvas.width = w;
    textCanvas.height = h;
    tctx.clearRect(0, 0, w, h);
    tctx.font = family(font).replace("%SIZE%", String(size));
    tctx.fillStyle = "#fff";
    tctx.textBaseline = "alphabetic";
    const ascent = Math.round(size * 0.905);
    lines.forEach((l, i) => {
      const lw = tctx.measureText(l).width;
      const x = align === 1 ? (w - lw) / 2 : align === 2 ? w - lw : 0;
      tctx.fillText(l, x, i * lh + ascent);
    });
    const px = tctx.getImageData(0, 0, w, h).data;
    const ptr = _malloc(w * h * 4);
    const out = new Uint32Array(HEAPU8.buffer, ptr, w * h);
    const ink = ((r & 0xff) << 16) | ((g & 0xff) << 8) | (b & 0xff);
    for (let i = 0; i < w * h; i++) out[i] = ((px[i * 4 + 3] << 24) | ink) >>> 0;
    HEAP32[outW >> 2] = w;
    HEAP32[outH >> 2] = h;
    return ptr;
  };

  // ---- sound ----
  const audio = {
    ctx: null,
    buffers: new Map(),
    effects: new Set(),
    music: null, // { path, loop, source, gain, offset, startedAt }
    context() {
      if (!this.ctx) {
        const C = window.AudioContext || window.webkitAudioContext;
        if (!C) return null;
        this.ctx = new C();
      }
      return this.ctx;
    },
    load(path) {
      if (this.buffers.has(path)) return this.buffers.get(path);
      const ac = this.context();
      if (!ac) return Promise.resolve(null);
      let bytes;
      try {
        bytes = FS.readFile(path);
      } catch (e) {
        return Promise.resolve(null);
      }
      const p = ac.decodeAudioData(bytes.slice().buffer).catch(() => null);
      this.buffers.set(path, p);
      return p;
    },
    effect(path, loop, volume) {
      const ac = this.context();
      if (!ac || ac.state !== "running") return;
      this.load(path).then((buf) => {
        if (!buf) return;
        const src = ac.createBufferSource();
        const gain = ac.createGain();
        gain.gain.value = volume;
        src.buffer = buf;
        src.loop = loop;
        src.connect(gain).connect(ac.destination);
        this.effects.add(src);
        src.onended = () => this.effects.delete(src);
        src.start();
      });
    },
    stopEffects() {
      for (const s of this.effects) s.stop();
      this.effects.clear();
    },
    music(path, loop, volume) {
      this.musicControl(0, volume);
      this.music = { path, loop, volume, source: null, offset: 0, startedAt: 0 };
      this.startMusic();
    },
    startMusic() {
      const m = this.music;
      const ac = this.context();
      if (!m || !ac || ac.state !== "running") return;
      this.load(m.path).then((buf) => {
        if (!buf || this.music !== m || m.source) return;
        const src = ac.createBufferSource();
        const gain = ac.createGain();
        gain.gain.value = m.volume;
        src.buffer = buf;
        src.loop = m.loop;
        src.connect(gain).connect(ac.destination);
        m.source = src;
        m.gain = gain;
        m.startedAt = ac.currentTime - m.offset;
        src.start(0, m.offset % buf.duration);
      });
    },
    musicControl(what, volume) {
      const m = this.music;
      if (!m) return;
      m.volume = volume;
      if (what === 3) {
        if (m.gain) m.gain.gain.value = volume;
        return;
      }
      if (what === 2) {
        this.startMusic();
        return;
      }
      if (m.source) {
        if (what === 1) m.offset = this.ctx.currentTime - m.startedAt;
        m.source.stop();
        m.source = null;
      }
      if (what === 0) this.music = null;
    },
    // Browsers start sound only from a gesture: the first touch resumes the context and the music.
    unlock() {
      const ac = this.context();
      if (ac && ac.state !== "running") ac.resume().then(() => this.startMusic());
    },
  };
  Module.dhAudio = audio;

  Module.dhOpenTab = function (url) {
    window.open(url, "_blank", "noopener");
  };

  // ---- input ----
  function toWindow(e) {
    const r = canvas.getBoundingClientRect();
    const sx = canvas.width / r.width, sy = canvas.height / r.height;
    return [(e.clientX - r.left) * sx, (e.clientY - r.top) * sy];
  }
  const down = new Set();
  function pointer(kind) {
    return (e) => {
      if (manual) return;
      e.preventDefault();
      if (kind === 0) {
        audio.unlock();
        canvas.setPointerCapture(e.pointerId);
        down.add(e.pointerId);
      } else if (!down.has(e.pointerId)) {
        return;
      }
      if (kind >= 2) down.delete(e.pointerId);
      const [x, y] = toWindow(e);
      Module._dh_touch(kind, e.pointerId, x, y);
    };
  }
  canvas.addEventListener("pointerdown", pointer(0));
  canvas.addEventListener("pointermove", pointer(1));
  canvas.addEventListener("pointerup", pointer(2));
  canvas.addEventListener("pointercancel", pointer(3));
  window.addEventListener("keydown", (e) => {
    if (manual || !Module._dh_run) return;
    if (e.key === "Escape") {
      e.preventDefault();
      dh.run("key back");
    } else if (e.key === "F1") {
      e.preventDefault();
      dh.run("key menu");
    } else if (e.key === "Backspace") {
      if (Module._dh_text_delete()) e.preventDefault();
    } else if (e.key === "Enter") {
      if (Module._dh_text_return()) e.preventDefault();
    } else if (document.activeElement === keys) {
      // The hidden field's input events bring the text (a phone's keyboard sends no usable keys).
    } else if (e.key.length >= 1 && [...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      // Typed text goes to the edit box being edited (a nickname), if one is.
      if (Module.ccall("dh_text_input", "number", ["string"], [e.key])) e.preventDefault();
    }
  });
  // The hidden text field that brings up a phone's keyboard while an edit box is being edited.
  const keys = document.createElement("input");
  keys.type = "text";
  keys.autocomplete = "off";
  keys.setAttribute("autocapitalize", "off");
  keys.style.cssText = "position:fixed;left:-1000px;top:0;width:1px;height:1px;opacity:0";
  document.body.appendChild(keys);
  keys.addEventListener("input", (e) => {
    if (e.inputType === "deleteContentBackward") Module._dh_text_delete();
    else if (e.data) Module.ccall("dh_text_input", "number", ["string"], [e.data]);
    keys.value = "";
  });
  Module.dhKeyboard = function (open) {
    if (manual) return;
    if (open) {
      keys.value = "";
      keys.focus({ preventScroll: true });
    } else {
      keys.blur();
    }
  };
  document.addEventListener("visibilitychange", () => {
    if (manual || !Module._dh_run) return;
    dh.run(document.hidden ? "background" : "foreground");
    if (document.hidden) persist();
  });
  window.addEventListener("pagehide", () => persist());
  window.addEventListener("resize", fit);

  // ---- the runner's command language ----
  const dh = {
    ready,
    manual,
    // One command line; the answer as an object ({ok, status, frame, error, dump}).
    run(line) {
      const ptr = Module.ccall("dh_run", "number", ["string"], [String(line)]);
      return JSON.parse(UTF8ToString(ptr));
    },
    // Several lines; stops at the first error and returns every answer.
    script(text) {
      const answers = [];
      for (const line of String(text).split("\n")) {
        const a = dh.run(line);
        answers.push(a);
        if (!a.ok) break;
      }
      return answers;
    },
    // A file the runner wrote (a screenshot, a dump), base64.
    file(path) {
      const bytes = FS.readFile(path);
      let s = "";
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
    // Writes what the game has saved to the browser's storage now.
    persist,
    frameStats() {
      return { drawMs: Module._dh_last_draw_ms(), presentMs: Module._dh_last_present_ms() };
    },
    // "webgl" or "web" (the software canvas).
    renderer() {
      return UTF8ToString(Module._dh_renderer_name());
    },
    // The frame as the page's renderer draws it now, as a PNG file under /dh (true when written).
    captureScreen(path) {
      return Module.ccall("dh_capture_screen", "number", ["string"], [String(path)]) === 1;
    },
    // The paced loop's account: game frames run, frames drawn, wall-clock seconds dropped.
    loopStats() {
      return { frame: Module._dh_frame(), draws: Module._dh_draws(), droppedSeconds: Module._dh_dropped_seconds() };
    },
    // The seed of a player's game (0 in test mode, where the script gives it).
    seed: 0,
    // performance.now() of the first frame shown (0 until then).
    firstFrameAt: 0,
    // How many times the game has been told that font faces arrived after it measured its texts.
    fontChanges: 0,
  };
  window.dh = dh;

  Module.dhStarted = function () {
    running = true;
    const web = new URL("web", location.href).href.replace(/\/$/, "");
    dh.run("web " + web);
    const server = params.get("server");
    if (server) {
      const at = server.lastIndexOf(":");
      dh.run("server " + server.slice(0, at) + " " + server.slice(at + 1));
    }
    if (manual) {
      Module._dh_set_paced(0);
      Module._dh_resize(canvas.width, canvas.height);
    } else {
      fit();
      Module._dh_launch_live();
      dh.seed = Module._dh_launch_seed();
      fit();
      // What the game saves reaches the browser's storage within a second.
      setInterval(persist, 1000);
    }
    started(true);
  };
})();
