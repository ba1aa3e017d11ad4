// The chat service's service worker, as web clients run one: it keeps the page's assets for a
// start without the network. The engine keeps its database open while the page is.
self.addEventListener('install', function (e) {
  e.waitUntil(caches.open('chat-shell').then(function (c) {
    return c.addAll(['/_chat/chat.js', '/_chat/chat.css']);
  }));
});
self.addEventListener('activate', function (e) {
  e.waitUntil(self.clients.claim());
});
