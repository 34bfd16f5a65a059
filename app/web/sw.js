// The page's service worker: keeps the game's files so a visit without network plays (the game
// then runs its own offline mode). Each build has its own cache, named by the build's digest that
// scripts/build-web writes below with the list of its files; a new build's worker fetches all of
// them on the next online visit, takes over and deletes the old cache. The page and the game's
// files come from the cache of the build that is running, so they always match; the web content
// (catalogue, icons, ad settings) comes from the network first, and fonts fetched on demand are
// kept as they arrive.
"use strict";
const BUILD = "__DH_BUILD__";
const FILES = __DH_FILES__;
const CACHE = "dh-" + BUILD;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches.open(CACHE).then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: "no-cache" })))).then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith("dh-") && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

function fromNetwork(request, cache) {
  return fetch(request).then((response) => {
    if (response.ok && response.type === "basic") cache.put(request, response.clone());
    return response;
  });
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  event.respondWith(
    caches.open(CACHE).then((cache) => {
      // The catalogue and ad settings change without a build: the network's copy when there is one.
      if (url.pathname.includes("/web/")) {
        return fromNetwork(request, cache).catch(() => cache.match(request, { ignoreSearch: true }).then((r) => r || Response.error()));
      }
      const key = request.mode === "navigate" ? new URL("index.html", self.registration.scope).href : request;
      return cache.match(key, { ignoreSearch: true }).then((hit) => hit || fromNetwork(request, cache));
    }),
  );
});
