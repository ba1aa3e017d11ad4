// Telegram Web (the /k/ client): where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['TelegramK'] = {
  name: 'TelegramK',
  selectors: {
    signedIn: '#column-left .chatlist',
    input: '.input-message-input[contenteditable="true"]',
    send: '.btn-send',
    contact: '.chat-info .peer-title',
    message: '.bubble[data-mid]',
    outgoing: '.is-out',
    text: '.message',
    chatRow: '.chatlist-chat',
    chatName: '.peer-title',
    chatPreview: '.dialog-subtitle',
    unread: '.dialog-subtitle-badge-unread',
    group: '.chat-info .peer-title[data-peer-id^="-"]'
  },
  currentUserName: function () {
    try { var auth = JSON.parse(localStorage.getItem('user_auth') || 'null'); return auth && auth.id ? String(auth.id) : null; }
    catch (e) { return null; }
  },
  messageId: function (row) { return row.getAttribute('data-mid') || ''; }
};
