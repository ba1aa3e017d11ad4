// WhatsApp Web: where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['WhatsApp'] = {
  name: 'WhatsApp',
  selectors: {
    signedIn: '#pane-side',
    input: '#main footer div[contenteditable="true"]',
    send: '#main footer button[aria-label="Send"], #main footer span[data-icon="send"]',
    contact: '#main header span[dir="auto"]',
    message: '#main div.message-in, #main div.message-out',
    outgoing: '.message-out',
    text: 'span.selectable-text',
    chatRow: '#pane-side div[role="listitem"]',
    chatName: 'span[title]',
    chatPreview: 'span.preview',
    unread: '#pane-side span[aria-label*="unread"]'
  },
  // The signed-in number, from what the web client keeps of its own account.
  currentUserName: function () {
    var wid = localStorage.getItem('last-wid-md') || localStorage.getItem('last-wid');
    return wid ? wid.replace(/"/g, '').split(/[:@]/)[0] || null : null;
  },
  messageId: function (row) {
    var holder = row.closest('[data-id]') || row.querySelector('[data-id]');
    return holder ? holder.getAttribute('data-id') : '';
  },
  isGroup: function () {
    var m = document.querySelector('#main [data-id]');
    return !!m && m.getAttribute('data-id').indexOf('@g.us') >= 0;
  }
};
