// Telegram Web (the /a/ client): where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['Telegram'] = {
  name: 'Telegram',
  selectors: {
    signedIn: '#LeftColumn .chat-list',
    input: '#editable-message-text',
    send: '#MiddleColumn button.send',
    contact: '#MiddleColumn .ChatInfo .fullName',
    message: '#MiddleColumn .Message',
    outgoing: '.own',
    text: '.text-content',
    chatRow: '#LeftColumn .ListItem.Chat',
    chatName: '.fullName',
    chatPreview: '.last-message',
    chatOpen: '.ListItem-button',
    unread: '#LeftColumn .ChatBadge.unread:not(.muted)',
    group: '#MiddleColumn .ChatInfo .group-status'
  },
  currentUserName: function () {
    try { var auth = JSON.parse(localStorage.getItem('user_auth') || 'null'); return auth && auth.id ? String(auth.id) : null; }
    catch (e) { return null; }
  },
  messageId: function (row) { return row.getAttribute('data-message-id') || row.id || ''; }
};
