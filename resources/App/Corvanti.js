// The common product script of every hosted chat page.
//
// It runs in the host's isolated script world: it shares the page's document, never the page's own
// scripts, and only here is the host object (window.corvantiHost) reachable. The service's two scripts
// describe the service's page (registerService); this script does the rest: settings, the translation
// line under each message, translation of outgoing text, and the calls the host makes into the page.
// The host injects it again after every load and address change, so a second run keeps the first.
(function () {
  'use strict';
  if (window.Corvanti && window.Corvanti.__engine) {
    if (typeof window.Corvantitimer !== 'function') window.Corvantitimer = window.Corvanti.__tick;
    return;
  }

  var C = { __engine: true, adapter: null, ConfirmationMessage: '' };
  var own = Object.prototype.hasOwnProperty;
  var CHINESE = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]/;
  var LABELS = ['译文：', '原文：'];
  var MARKERS = ['手动翻译', '群消息不翻译', '历史消息不翻译'];

  // ---- settings ----
  var S = {
    globalSettings: {},
    userSettings: {},
    setGlobalSettings: function (settings) {
      for (var k in settings) if (own.call(settings, k)) S.globalSettings[k] = settings[k];
      applyStyle();
    },
    setUserSetting: function (user, name, value) {
      var key = user == null ? '' : String(user);
      (S.userSettings[key] = S.userSettings[key] || {})[name] = value;
    },
    // The contact's own value, else the account's.
    get: function (user, name) {
      var u = S.userSettings[user == null ? '' : String(user)];
      if (u && own.call(u, name)) return u[name];
      return S.globalSettings[name];
    }
  };
  C.UserSettingsManager = S;

  // ---- the host ----
  // Resolves with the host function's answer; with undefined when the host has no such function,
  // with null when the host refused the call or it failed (the bridge's error form, { error: why }).
  function call(name, args) {
    var host = window.corvantiHost;
    if (!host || typeof host[name] !== 'function') return Promise.resolve(undefined);
    return new Promise(function (resolve) {
      host[name].apply(host, (args || []).concat([function (answer) {
        if (answer && typeof answer === 'object' && typeof answer.error === 'string') {
          console.warn('host ' + name + ': ' + answer.error);
          answer = null;
        }
        resolve(answer);
      }]));
    });
  }
  C.call = call;

  // ---- the service page ----
  function q(selector, root) {
    if (!selector) return null;
    try { return (root || document).querySelector(selector); } catch (e) { return null; }
  }
  function qa(selector, root) {
    if (!selector) return [];
    try { return Array.prototype.slice.call((root || document).querySelectorAll(selector)); } catch (e) { return []; }
  }
  function textOf(el) { return el ? (el.getAttribute('title') || el.innerText || el.textContent || '').trim() : ''; }
  function sel(name) { return C.adapter && C.adapter.selectors ? C.adapter.selectors[name] : null; }
  function adapterCall(name, fallback) {
    var a = C.adapter;
    if (a && typeof a[name] === 'function') {
      try { return a[name].apply(a, Array.prototype.slice.call(arguments, 2)); } catch (e) { return fallback; }
    }
    return undefined;
  }

  var state = { loaded: false, contact: undefined, historyDone: false };

  // Called by the service's scripts at every injection: reports readiness and the contact anew.
  C.registerService = function (adapter) {
    C.adapter = adapter;
    state.loaded = false;
    state.contact = undefined;
  };

  function input() { return q(sel('input')); }
  function inputText(el) {
    if (!el) return '';
    return ('value' in el && el.tagName !== 'DIV' ? el.value : el.innerText || '').replace(/\u00a0/g, ' ').trim();
  }
  function currentContact() {
    var v = adapterCall('currentContact', '');
    return v !== undefined ? (v || '') : textOf(q(sel('contact')));
  }
  function isSignedIn() {
    var v = adapterCall('isSignedIn', false);
    return v !== undefined ? !!v : !!q(sel('signedIn'));
  }
  function isGroup() {
    var v = adapterCall('isGroup', false);
    return v !== undefined ? !!v : !!q(sel('group'));
  }

  // ---- what the host calls ----
  C.currentUserName = function () {
    var v = adapterCall('currentUserName', null);
    if (v !== undefined) return v;
    var self = q(sel('self'));
    return self ? textOf(self) : null;
  };

  C.getUnreadMessageCount = function () {
    var v = adapterCall('unreadCount', 0);
    if (v !== undefined) return v;
    var total = 0;
    qa(sel('unread')).forEach(function (el) {
      var n = parseInt(textOf(el).replace(/[^0-9]/g, ''), 10);
      if (!isNaN(n)) total += n;
    });
    return total;
  };

  C.allContacts = function () {
    var rows = adapterCall('contacts', []);
    if (rows === undefined) {
      rows = qa(sel('chatRow')).map(function (row) {
        var name = textOf(q(sel('chatName'), row));
        return { user: name, text: textOf(q(sel('chatPreview'), row)), value: row.getAttribute('data-id') || name };
      }).filter(function (c) { return c.user; });
    }
    return JSON.stringify(rows || []);
  };

  C.InputDomFocus = function () {
    var el = input();
    if (!el) return false;
    el.focus();
    if (el.isContentEditable) {
      var range = document.createRange();
      range.selectNodeContents(el);
      range.collapse(false);
      var s = window.getSelection();
      s.removeAllRanges();
      s.addRange(range);
    }
    return true;
  };

  // Sends what the input holds, as the page's own send would.
  function sendNow() {
    C.__sending = true;
    try {
      var button = q(sel('send'));
      if (button) {
        (button.closest('button') || button).click();
      } else {
        var el = input();
        if (el) el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true }));
      }
    } finally {
      C.__sending = false;
    }
  }
  C.SendWebMessage = function () { sendNow(); return true; };

  function setInput(text) {
    var el = input();
    if (!el) return false;
    el.focus();
    if (el.isContentEditable) {
      document.execCommand('selectAll', false, null);
      document.execCommand('insertText', false, text);
    } else {
      el.value = text;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return true;
  }

  // Puts the text into the input in place of what it holds, as typing would; answers what the
  // input then shows (null without an input), so the host can tell whether the page took it.
  C.InsertInputText = function (text) {
    var el = input();
    if (!el) return null;
    text = text == null ? '' : String(text);
    el.focus();
    if (el.isContentEditable) {
      var range = document.createRange();
      range.selectNodeContents(el);
      var s = window.getSelection();
      s.removeAllRanges();
      s.addRange(range);
      document.execCommand('delete', false, null);
      if (text) document.execCommand('insertText', false, text);
    } else {
      el.select();
      if (!document.execCommand('insertText', false, text)) {
        el.value = text;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
    return inputText(el);
  };
  C.InputText = function () {
    var el = input();
    return el ? inputText(el) : null;
  };

  // The translation preview above the input.
  function preview() {
    var box = document.getElementById('corvanti-preview');
    if (box) return box;
    var el = input();
    if (!el || !el.parentNode) return null;
    box = document.createElement('div');
    box.id = 'corvanti-preview';
    box.setAttribute('data-corvanti', '');
    box.style.display = 'none';
    el.parentNode.insertBefore(box, el);
    return box;
  }
  // The line stands for what the input holds: once the input is empty (the text was sent, or the
  // user cleared it) the line goes too.
  var previewWatch = null;
  function watchPreview(on) {
    if (previewWatch) clearInterval(previewWatch);
    previewWatch = null;
    if (!on) return;
    previewWatch = setInterval(function () {
      var box = document.getElementById('corvanti-preview');
      var el = input();
      if (box && box.style.display !== 'none' && el && inputText(el)) return;
      if (box) box.style.display = 'none';
      clearInterval(previewWatch);
      previewWatch = null;
    }, 100);
  }
  C.showTransMsg = function (show, text) {
    var box = preview();
    if (!box) return false;
    box.textContent = text == null ? '' : String(text);
    box.style.display = show ? '' : 'none';
    watchPreview(show);
    return true;
  };

  C.OnPlaceholderChanged = function () {
    var el = input();
    if (!el) return;
    var contact = currentContact();
    var translate = S.get(contact, 'TranslateSend');
    var hint = translate === false ? '' : '→ ' + (S.get(contact, 'SendLangTarget') || '');
    el.setAttribute('data-corvanti-hint', hint);
  };

  function findChat(name) {
    var rows = qa(sel('chatRow'));
    for (var i = 0; i < rows.length; i++) {
      if (textOf(q(sel('chatName'), rows[i])) === name || rows[i].getAttribute('data-id') === name) return rows[i];
    }
    return null;
  }
  function waitFor(test, timeout) {
    return new Promise(function (resolve) {
      var until = Date.now() + (timeout || 5000);
      (function poll() {
        if (test()) return resolve(true);
        if (Date.now() > until) return resolve(false);
        setTimeout(poll, 50);
      })();
    });
  }
  // Opens the named chat and sends the text as it is.
  C.addAndSendMsgToChat = function (chat, text) {
    var row = findChat(chat);
    if (!row) return Promise.resolve(false);
    // The contact list hands out a chat's id where the row has one; the open chat shows its name.
    var name = textOf(q(sel('chatName'), row));
    var target = q(sel('chatOpen'), row) || row;
    target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    target.click();
    return waitFor(function () {
      var open = currentContact();
      return (open === chat || (!!name && open === name)) && !!input();
    }).then(function (ok) {
      if (!ok || !setInput(text)) return false;
      C.ConfirmationMessage = text;
      sendNow();
      return true;
    });
  };

  // ---- translation lines ----
  var style;
  function applyStyle() {
    if (!document.documentElement) return;
    if (!style || !style.isConnected) {
      style = document.createElement('style');
      style.setAttribute('data-corvanti', '');
      (document.head || document.documentElement).appendChild(style);
    }
    var g = S.globalSettings;
    var size = g.fontSize ? String(g.fontSize).replace(/px$/, '') + 'px' : '14px';
    style.textContent =
      '.corvanti-trans{display:block;margin-top:4px;white-space:pre-wrap;color:' + (g.color || '#67C23A') +
      ';font-size:' + size + ';}' +
      '.corvanti-trans .corvanti-manual{cursor:pointer;text-decoration:underline;}' +
      '.corvanti-ai{display:none;cursor:pointer;margin-left:6px;}' +
      'html.corvanti-ai-on .corvanti-ai{display:inline;}' +
      '#corvanti-preview{padding:4px 8px;color:' + (g.color || '#67C23A') + ';}';
  }
  C.updateOutgoingTextColor = function (color) { S.globalSettings.color = color; applyStyle(); };
  C.updateOutgoingTextFontSize = function (size) { S.globalSettings.fontSize = String(size).replace(/px$/, ''); applyStyle(); };
  C.showImagesByName = function (on) {
    document.documentElement.classList.toggle('corvanti-ai-on', !!on);
  };

  function lineFor(node) {
    var next = node.nextElementSibling;
    if (next && next.classList.contains('corvanti-trans')) return next;
    var line = document.createElement('span');
    line.className = 'corvanti-trans';
    line.setAttribute('data-corvanti', '');
    node.parentNode.insertBefore(line, node.nextSibling);
    return line;
  }

  function show(textNode, message, answer, request) {
    var line = lineFor(textNode);
    line.textContent = '';
    // Translation on demand; after a failed translation (null) the same link asks again.
    if (answer === '手动翻译' || answer === null) {
      var link = document.createElement('span');
      link.className = 'corvanti-manual';
      link.textContent = '翻译';
      link.addEventListener('click', function (e) {
        e.stopPropagation();
        request(answer !== null, true);
      });
      line.appendChild(link);
      return;
    }
    if (typeof answer !== 'string' || answer === '') { line.remove(); return; }
    if (MARKERS.indexOf(answer) >= 0) { line.remove(); return; }
    var shown = answer;
    for (var i = 0; i < LABELS.length; i++) {
      if (answer.indexOf(LABELS[i]) === 0) { shown = answer.slice(LABELS[i].length); break; }
    }
    line.appendChild(document.createTextNode(shown));
    if (!message.outgoing) {
      var ai = document.createElement('span');
      ai.className = 'corvanti-ai';
      ai.textContent = 'AI';
      ai.addEventListener('click', function (e) {
        e.stopPropagation();
        call('Corvanti_AIReply', [message.text, shown]);
      });
      line.appendChild(ai);
    }
  }

  function translateMessages(contact) {
    var rows = qa(sel('message'));
    var history = !state.historyDone;
    state.historyDone = true;
    var group = isGroup();
    rows.forEach(function (row) {
      var textNode = q(sel('text'), row);
      if (!textNode) return;
      var text = (textNode.innerText || textNode.textContent || '').trim();
      if (!text || row.getAttribute('data-corvanti-text') === text) return;
      row.setAttribute('data-corvanti-text', text);
      var message = {
        text: text,
        outgoing: row.matches(sel('outgoing') || ':not(*)'),
        id: adapterCall('messageId', '', row) || ''
      };
      var wasHistory = history;
      // byUser: the user asked (the link); a translation that fails then is told, not only offered again.
      var request = function (force, byUser) {
        call('GetMessageFromDB', [message.id, text, contact, group, wasHistory, message.outgoing, !!force]).then(function (answer) {
          if (answer === null && byUser) call('TranslationFailedInfo', [false]);
          if (row.getAttribute('data-corvanti-text') === text) show(textNode, message, answer, request);
        });
      };
      request(false);
    });
  }

  // ---- outgoing text ----
  function outgoing(event) {
    if (C.__sending) return;
    var el = input();
    if (!el) return;
    var isKey = event.type === 'keydown';
    if (isKey) {
      if (event.key !== 'Enter' || event.shiftKey || event.isComposing || !el.contains(event.target)) return;
    } else {
      var send = q(sel('send'));
      if (!send || !(send.contains(event.target) || event.target.contains(send))) return;
    }
    var text = inputText(el);
    if (!text) return;
    var contact = currentContact();
    if (text === C.ConfirmationMessage) {
      C.ConfirmationMessage = '';
      return; // the host put this text in: it goes as it is
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    var intercept = S.get(contact, 'SendInterceptChinese') === true;
    // An account that confirms its sends translates them in the confirmation window, whatever its
    // translate-send switch says: the window's result is what goes.
    if (S.globalSettings.SendAfterConfirmation === true) {
      call('SendAfterConfirmationPopup', [text]);
      return;
    }
    var deliver = function (out) {
      if (intercept && CHINESE.test(out)) {
        call('ForbidChineseInfo', [out]);
        return;
      }
      if (out !== text) setInput(out);
      C.ConfirmationMessage = '';
      sendNow();
    };
    if (S.get(contact, 'TranslateSend') === false) {
      deliver(text);
      return;
    }
    call('TranslateHackMessage', [text]).then(function (answer) {
      // Without the host function the text goes as it is; a failed translation (null, or nothing)
      // sends nothing and leaves the text in the input, and the host tells the user so.
      if (answer === undefined) answer = text;
      if (answer === null) call('TranslationFailedInfo', [true]);
      if (typeof answer !== 'string' || answer === '') return;
      deliver(answer);
    });
  }
  document.addEventListener('keydown', outgoing, true);
  document.addEventListener('click', outgoing, true);

  // ---- the page tick ----
  var timer = null;
  function tick() {
    if (window.Corvantitimer !== C.__tick) {
      clearInterval(timer);
      timer = null;
      return;
    }
    // Until the host's channel is up, nothing is reported or asked.
    if (!C.adapter || !window.corvantiHost) return;
    var contact = currentContact();
    if (contact !== state.contact) {
      state.contact = contact;
      state.historyDone = false;
      call('CorvantiCurrentInfo', [contact]);
      C.OnPlaceholderChanged();
    }
    if (!state.loaded && isSignedIn()) {
      state.loaded = true;
      call('CorvantiLoadFinished', []);
    }
    if (contact) translateMessages(contact);
    if (!style || !style.isConnected) applyStyle();
  }
  C.__tick = function () {
    if (!timer) timer = setInterval(tick, 1000);
    tick();
  };

  window.Corvanti = C;
  window.Corvantitimer = C.__tick;
})();
