// Instagram direct messages: where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['Instagram'] = {
  name: 'Instagram',
  selectors: {
    signedIn: 'div[role="navigation"], nav',
    input: 'div[role="textbox"][contenteditable="true"], textarea',
    send: 'div[role="button"][aria-label*="send" i], button[type="submit"]',
    contact: 'div[role="main"] header span[dir="auto"], div[role="main"] h2',
    message: 'div[role="main"] div[role="row"]',
    text: 'div[dir="auto"]',
    chatRow: 'div[role="listitem"], a[href*="/direct/t/"]',
    chatName: 'span[dir="auto"]',
    chatPreview: 'span[dir="auto"] + span',
    unread: '[aria-label*="unread" i]'
  }
};
