// The web client of the local chat service. It lays the page out as the service named in
// window.chatServiceConfig lays out its own (the elements, attributes and classes that service's
// page scripts read and write), keeps the conversations in this profile's local storage, and plays
// a customer: now and then a contact writes, in English, Spanish and Japanese by turns, and each
// message the user sends gets an answer.
(function () {
  'use strict';
  var cfg = window.chatServiceConfig || {};
  var KEY = 'chat-service:' + (cfg.storage || location.pathname);

  var CONTACTS = [
    { id: '1001', phone: '447700900123', name: 'Emma Clark' },
    { id: '1002', phone: '34600111222', name: 'Lucía Gómez' },
    { id: '1003', phone: '819012345678', name: 'Haruto Sato' },
    { id: '1004', phone: '14155550142', name: 'Noah Miller' }
  ];
  var LANGUAGES = ['en', 'es', 'ja'];
  var WRITES = {
    en: ['Hi! Is the blue jacket still available in size M?',
         'Could you tell me when my order will be shipped?',
         'Do you offer free delivery for two items?',
         'Can I change the colour after ordering?'],
    es: ['Hola, ¿tienen este modelo en color negro?',
         '¿Cuánto tarda el envío a Madrid?',
         '¿Puedo pagar con tarjeta de crédito?',
         '¿Hay descuento si compro tres unidades?'],
    ja: ['こんにちは、この商品はまだ在庫がありますか？',
         '注文した商品はいつ届きますか？',
         '送料はいくらですか？',
         'サイズの交換はできますか？']
  };
  // Each conversation's first message, written before the page was first opened.
  var FIRST = ['Hello, I found your shop online and have a question.',
               'Hola, vi su tienda en internet y tengo una pregunta.',
               'こんにちは、オンラインでお店を見つけました。質問があります。',
               'Good morning! Are you open at the weekend?'];
  var ANSWERS = {
    en: ['Thank you, that helps a lot!', 'Great, I will wait for it.', 'Perfect, thanks for the quick reply.'],
    es: ['¡Gracias, me ayuda mucho!', 'Perfecto, lo espero.', 'Muy bien, muchas gracias.'],
    ja: ['ありがとうございます、助かります！', 'わかりました、お待ちしています。', '丁寧なご返信ありがとうございます。']
  };

  // ---- the stored conversations ----
  function fresh() {
    var now = Date.now();
    var s = { serial: now, turn: 0, current: CONTACTS[0].id, chats: {} };
    CONTACTS.forEach(function (c, i) {
      s.chats[c.id] = {
        unread: i === 0 ? 0 : 1,
        messages: [{ id: String(++s.serial), out: false, text: FIRST[i], time: now - (CONTACTS.length - i) * 600000 }]
      };
    });
    return s;
  }
  function load() {
    try {
      var s = JSON.parse(localStorage.getItem(KEY) || 'null');
      if (s && s.chats && s.chats[CONTACTS[0].id]) return s;
    } catch (e) { /* unreadable: start again */ }
    return fresh();
  }
  var state = load();
  function save() {
    try { localStorage.setItem(KEY, JSON.stringify(state)); } catch (e) { /* full or off: kept in memory */ }
  }
  function contact(id) {
    for (var i = 0; i < CONTACTS.length; i++) if (CONTACTS[i].id === id) return CONTACTS[i];
    return null;
  }
  function last(chat) { return chat.messages.length ? chat.messages[chat.messages.length - 1] : null; }

  // ---- building elements ----
  function h(tag, attrs, children) {
    var el = document.createElement(tag);
    for (var k in attrs || {}) {
      if (!Object.prototype.hasOwnProperty.call(attrs, k) || attrs[k] == null || attrs[k] === false) continue;
      if (k === 'class') el.className = attrs[k];
      else el.setAttribute(k, attrs[k] === true ? '' : String(attrs[k]));
    }
    (children || []).forEach(function (child) {
      if (child == null) return;
      el.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    });
    return el;
  }
  function time(m) {
    var d = new Date(m.time);
    return h('span', { class: 'cs-time' }, [('0' + d.getHours()).slice(-2) + ':' + ('0' + d.getMinutes()).slice(-2)]);
  }
  function preview(chat) { var m = last(chat); return m ? m.text : ''; }
  function cls(base, extra) { return base + (extra ? ' ' + extra : ''); }

  // ---- the services' layouts ----
  // build() makes the page and names its parts; row() is one entry of the conversation list,
  // message() one message of the open conversation, header() shows the open contact.
  var LAYOUTS = {};

  LAYOUTS.WhatsApp = {
    build: function (root) {
      var list = h('div', { id: 'pane-side', role: 'grid', class: 'cs-list' });
      var name = h('span', { dir: 'auto' });
      var log = h('div', { class: 'cs-log' });
      var input = h('div', { contenteditable: 'true', role: 'textbox', class: 'cs-input' });
      var send = h('button', { 'aria-label': 'Send', class: 'cs-send' }, ['Send']);
      root.appendChild(h('div', { class: 'cs-side' }, [h('div', { class: 'cs-brand' }, ['WhatsApp']), list]));
      root.appendChild(h('div', { id: 'main', class: 'cs-main' }, [
        h('header', { class: 'cs-head' }, [name]), log, h('footer', { class: 'cs-compose' }, [input, send])]));
      if (!localStorage.getItem('last-wid-md')) localStorage.setItem('last-wid-md', '"447700900001:4@c.us"');
      return { list: list, log: log, input: input, send: send, header: function (c) { name.textContent = c.name; } };
    },
    row: function (c, chat, selected) {
      return h('div', { role: 'listitem', 'data-id': c.phone + '@c.us', class: cls('cs-row', selected && 'cs-selected') }, [
        h('span', { title: c.name, class: 'cs-name' }, [c.name]),
        h('span', { class: 'preview' }, [preview(chat)]),
        chat.unread ? h('span', { 'aria-label': chat.unread + ' unread messages', class: 'cs-count' }, [String(chat.unread)]) : null]);
    },
    message: function (c, m) {
      var id = (m.out ? 'true_' : 'false_') + c.phone + '@c.us_3EB0' + Number(m.id).toString(16).toUpperCase();
      return h('div', { class: cls(m.out ? 'message-out' : 'message-in', 'cs-msg'), 'data-id': id }, [
        h('span', { class: 'selectable-text' }, [h('span', {}, [m.text])]), time(m)]);
    }
  };

  function telegramUser() {
    if (!localStorage.getItem('user_auth'))
      localStorage.setItem('user_auth', JSON.stringify({ dcID: 2, id: '777000123', date: Math.floor(Date.now() / 1000) }));
  }

  LAYOUTS.Telegram = {
    build: function (root) {
      var list = h('div', { class: 'chat-list cs-list' });
      var name = h('div', { class: 'fullName' });
      var log = h('div', { class: 'MessageList cs-log' });
      var input = h('div', { id: 'editable-message-text', contenteditable: 'true', class: 'cs-input' });
      var send = h('button', { class: 'send cs-send' }, ['Send']);
      root.appendChild(h('div', { id: 'LeftColumn', class: 'cs-side' }, [h('div', { class: 'cs-brand' }, ['Telegram']), list]));
      root.appendChild(h('div', { id: 'MiddleColumn', class: 'cs-main' }, [
        h('div', { class: 'ChatInfo cs-head' }, [name]), log, h('div', { class: 'cs-compose' }, [input, send])]));
      telegramUser();
      return { list: list, log: log, input: input, send: send, header: function (c) { name.textContent = c.name; } };
    },
    row: function (c, chat, selected) {
      return h('div', { class: cls('ListItem Chat cs-row', selected && 'cs-selected'), 'data-peer-id': c.id }, [
        h('div', { class: 'ListItem-button' }, [
          h('div', { class: 'fullName' }, [c.name]),
          h('div', { class: 'last-message' }, [preview(chat)]),
          chat.unread ? h('div', { class: 'ChatBadge unread' }, [String(chat.unread)]) : null])]);
    },
    message: function (c, m) {
      return h('div', { class: cls('Message', m.out && 'own'), id: 'message-' + m.id, 'data-message-id': m.id }, [
        h('div', { class: 'text-content' }, [m.text]), time(m)]);
    }
  };

  LAYOUTS.TelegramK = {
    build: function (root) {
      var list = h('ul', { class: 'chatlist cs-list' });
      var name = h('span', { class: 'peer-title' });
      var log = h('div', { class: 'bubbles cs-log' });
      var input = h('div', { class: 'input-message-input cs-input', contenteditable: 'true' });
      var send = h('button', { class: 'btn-send cs-send' }, ['Send']);
      root.appendChild(h('div', { id: 'column-left', class: 'cs-side' }, [h('div', { class: 'cs-brand' }, ['Telegram']), list]));
      root.appendChild(h('div', { id: 'column-center', class: 'cs-main' }, [
        h('div', { class: 'chat-info cs-head' }, [name]), log, h('div', { class: 'cs-compose' }, [input, send])]));
      telegramUser();
      return {
        list: list, log: log, input: input, send: send,
        header: function (c) { name.textContent = c.name; name.setAttribute('data-peer-id', c.id); }
      };
    },
    row: function (c, chat, selected) {
      return h('li', { class: cls('chatlist-chat cs-row', selected && 'cs-selected'), 'data-peer-id': c.id }, [
        h('span', { class: 'peer-title' }, [c.name]),
        h('div', { class: 'dialog-subtitle' }, [preview(chat)]),
        chat.unread ? h('span', { class: 'dialog-subtitle-badge-unread' }, [String(chat.unread)]) : null]);
    },
    message: function (c, m) {
      return h('div', { class: cls('bubble', m.out ? 'is-out' : 'is-in'), 'data-mid': m.id }, [
        h('div', { class: 'message' }, [m.text]), time(m)]);
    }
  };

  // Facebook's, Messenger's and Instagram's pages: a navigation column of conversation links and the
  // open thread.
  function metaLayout(sideTag, sideRole, headTag) {
    return {
      build: function (root) {
        var list = h('div', { class: 'cs-list' });
        var name = h('span', { dir: 'auto' });
        var log = h('div', { class: 'cs-log' });
        var input = h('div', { role: 'textbox', contenteditable: 'true', class: 'cs-input' });
        var send = h('div', { role: 'button', 'aria-label': 'Press Enter to send', tabindex: '0', class: 'cs-send' }, ['Send']);
        root.appendChild(h(sideTag, { role: sideRole, class: 'cs-side' }, [h('div', { class: 'cs-brand' }, [cfg.title || 'Chats']), list]));
        root.appendChild(h('div', { role: 'main', class: 'cs-main' }, [
          h(headTag, { class: 'cs-head' }, [name]), log, h('div', { class: 'cs-compose' }, [input, send])]));
        return { list: list, log: log, input: input, send: send, header: function (c) { name.textContent = c.name; } };
      },
      row: function (c, chat, selected) {
        return h('a', { role: 'link', href: cfg.threadPath + c.id, class: cls('cs-row', selected && 'cs-selected') }, [
          h('span', { dir: 'auto' }, [c.name]),
          h('span', {}, [preview(chat)]),
          chat.unread ? h('span', { 'aria-label': chat.unread + ' unread', class: 'cs-count' }, [String(chat.unread)]) : null]);
      },
      message: function (c, m) {
        return h('div', { role: 'row', class: cls('cs-msg', m.out ? 'cs-out' : 'cs-in') }, [
          h('div', { dir: 'auto' }, [m.text]), time(m)]);
      }
    };
  }
  LAYOUTS.Facebook = metaLayout('div', 'navigation', 'h2');
  LAYOUTS.Messenger = metaLayout('div', 'navigation', 'h2');
  LAYOUTS.Instagram = metaLayout('nav', 'navigation', 'header');

  LAYOUTS.Tiktok = {
    build: function (root) {
      var list = h('div', { 'data-e2e': 'chat-list', class: 'cs-list' });
      var name = h('p', { 'data-e2e': 'chat-nickname' });
      var log = h('div', { class: 'cs-log' });
      var input = h('div', { contenteditable: 'true', class: 'cs-input' });
      var send = h('div', { 'data-e2e': 'message-send', role: 'button', class: 'cs-send' }, ['Send']);
      root.appendChild(h('div', { class: 'cs-side' }, [h('div', { class: 'cs-brand' }, ['TikTok']), list]));
      root.appendChild(h('div', { class: 'cs-main' }, [
        h('div', { class: 'cs-head' }, [name]), log,
        h('div', { class: 'cs-compose' }, [h('div', { 'data-e2e': 'message-input-area', class: 'cs-area' }, [input]), send])]));
      return { list: list, log: log, input: input, send: send, header: function (c) { name.textContent = c.name; } };
    },
    row: function (c, chat, selected) {
      return h('div', { 'data-e2e': 'chat-list-item', class: cls('cs-row', selected && 'cs-selected') }, [
        h('p', { class: 'PInfoNickname' }, [c.name]),
        h('span', { class: 'SpanInfoExtractTime' }, [preview(chat)]),
        chat.unread ? h('sup', { class: 'SupBadge' }, [String(chat.unread)]) : null]);
    },
    message: function (c, m) {
      return h('div', { 'data-e2e': 'chat-item', class: 'DivChatItemWrapper ' + (m.out ? 'DivChatItemWrapperRight' : 'DivChatItemWrapperLeft') }, [
        h('p', { class: 'PTextContainer' }, [m.text]), time(m)]);
    }
  };

  // The web clients without a description of their own share one plain layout.
  LAYOUTS.Line = {
    build: function (root) {
      var list = h('div', { role: 'list', class: 'cs-list' });
      var name = h('h2', {});
      var log = h('div', { class: 'cs-log' });
      var input = h('div', { contenteditable: 'true', role: 'textbox', class: 'cs-input' });
      var send = h('button', { type: 'submit', class: 'cs-send' }, ['Send']);
      root.appendChild(h('div', { class: 'cs-side' }, [h('div', { class: 'cs-brand' }, [cfg.title || 'Chats']), list]));
      root.appendChild(h('div', { class: 'cs-main' }, [
        h('header', { class: 'cs-head' }, [name]), log, h('div', { class: 'cs-compose' }, [input, send])]));
      return { list: list, log: log, input: input, send: send, header: function (c) { name.textContent = c.name; } };
    },
    row: function (c, chat, selected) {
      return h('div', { role: 'listitem', class: cls('chatlistItem cs-row', selected && 'cs-selected') }, [
        h('span', { class: 'chatlist-name' }, [c.name]),
        h('span', { class: 'chatlist-preview' }, [preview(chat)]),
        chat.unread ? h('span', { class: 'unread-badge' }, [String(chat.unread)]) : null]);
    },
    message: function (c, m) {
      return h('div', { role: 'row', class: cls('message-row', m.out && 'mine') }, [
        h('div', { class: 'message-text' }, [m.text]), time(m)]);
    }
  };

  var layout = LAYOUTS[cfg.family] || LAYOUTS.Line;
  document.body.className = 'cs-body cs-' + String(cfg.family || 'Line').toLowerCase();
  var root = h('div', { class: 'cs-app' });
  document.body.appendChild(root);
  var parts = layout.build(root);

  // ---- what the page does ----
  function renderList() {
    parts.list.textContent = '';
    CONTACTS.forEach(function (c) {
      var row = layout.row(c, state.chats[c.id], c.id === state.current);
      row.addEventListener('click', function (e) {
        e.preventDefault();
        open(c.id, false);
      });
      parts.list.appendChild(row);
    });
  }
  function scrollDown() { parts.log.scrollTop = parts.log.scrollHeight; }

  function open(id, initial) {
    var c = contact(id) || CONTACTS[0];
    state.current = c.id;
    state.chats[c.id].unread = 0;
    save();
    parts.header(c);
    parts.log.textContent = '';
    state.chats[c.id].messages.forEach(function (m) { parts.log.appendChild(layout.message(c, m)); });
    scrollDown();
    renderList();
    if (cfg.followThread) {
      var path = cfg.threadPath + c.id;
      if (location.pathname !== path) {
        if (initial) history.replaceState(null, '', path);
        else history.pushState(null, '', path);
      }
    }
  }

  function add(id, out, text) {
    var chat = state.chats[id];
    var m = { id: String(++state.serial), out: out, text: text, time: Date.now() };
    chat.messages.push(m);
    if (id === state.current) {
      parts.log.appendChild(layout.message(contact(id), m));
      scrollDown();
    } else if (!out) {
      chat.unread += 1;
    }
    save();
    renderList();
    return m;
  }

  // The next turn of the customer: its language and its phrase.
  function nextPhrase(table) {
    var turn = state.turn++;
    var list = table[LANGUAGES[turn % LANGUAGES.length]];
    return list[Math.floor(turn / LANGUAGES.length) % list.length];
  }
  function between(min, max) {
    min = Number(min) || 0;
    max = Math.max(min, Number(max) || 0);
    return min + Math.random() * (max - min);
  }

  var replies = {};
  function answerLater(id) {
    if (replies[id]) return;
    replies[id] = setTimeout(function () {
      delete replies[id];
      add(id, false, nextPhrase(ANSWERS));
    }, between(cfg.replyMin, cfg.replyMax));
  }

  function customerLater() {
    setTimeout(function () {
      // Mostly in the open conversation, now and then in another one.
      var to = state.current;
      if (state.turn % 4 === 3) {
        var others = CONTACTS.filter(function (c) { return c.id !== state.current; });
        to = others[state.turn % others.length].id;
      }
      add(to, false, nextPhrase(WRITES));
      customerLater();
    }, between(cfg.customerMin, cfg.customerMax));
  }

  function inputText() { return (parts.input.innerText || '').replace(/\u00a0/g, ' ').trim(); }
  function send() {
    var text = inputText();
    if (!text) return;
    parts.input.textContent = '';
    add(state.current, true, text);
    answerLater(state.current);
  }
  parts.send.addEventListener('click', function (e) {
    e.preventDefault();
    send();
  });
  parts.input.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      send();
    }
  });

  // ---- start ----
  var start = state.current;
  if (cfg.followThread && location.pathname.indexOf(cfg.threadPath) === 0) {
    var asked = location.pathname.slice(cfg.threadPath.length).split('/')[0];
    if (contact(asked)) start = asked;
  }
  open(start, true);
  // A message the customer had not answered yet before the page went away is answered now.
  CONTACTS.forEach(function (c) {
    var m = last(state.chats[c.id]);
    if (m && m.out) answerLater(c.id);
  });
  customerLater();
  // A service worker for the assets, as the services' own web clients have.
  if (navigator.serviceWorker)
    navigator.serviceWorker.register('/_chat/worker.js', { scope: '/_chat/' }).catch(function () {});
  if (cfg.hash && !location.hash) location.hash = cfg.hash;
  window.addEventListener('popstate', function () {
    if (!cfg.followThread || location.pathname.indexOf(cfg.threadPath) !== 0) return;
    var id = location.pathname.slice(cfg.threadPath.length).split('/')[0];
    if (contact(id) && id !== state.current) open(id, true);
  });
})();
