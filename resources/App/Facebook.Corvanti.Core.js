// Facebook messages: where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['Facebook'] = {
  name: 'Facebook',
  selectors: {
    signedIn: 'div[role="navigation"]',
    input: 'div[role="main"] div[role="textbox"][contenteditable="true"]',
    send: 'div[role="main"] div[role="button"][aria-label*="send" i]',
    contact: 'div[role="main"] h2 span[dir="auto"]',
    message: 'div[role="main"] div[role="row"]',
    text: 'div[dir="auto"]',
    chatRow: 'div[role="navigation"] a[role="link"][href*="/messages/t/"]',
    chatName: 'span[dir="auto"]',
    chatPreview: 'span[dir="auto"] + span',
    unread: 'div[role="navigation"] [aria-label*="unread" i]'
  }
};
