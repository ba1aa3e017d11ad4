// TikTok messages: where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['Tiktok'] = {
  name: 'Tiktok',
  selectors: {
    signedIn: '[data-e2e="chat-list"], [class*="ConversationListContainer"]',
    input: '[data-e2e="message-input-area"] div[contenteditable="true"], div[contenteditable="true"]',
    send: '[data-e2e="message-send"]',
    contact: '[data-e2e="chat-nickname"]',
    message: '[data-e2e="chat-item"]',
    outgoing: '[class*="ChatItemWrapper"][class*="Right"]',
    text: '[class*="TextContainer"], p',
    chatRow: '[data-e2e="chat-list-item"]',
    chatName: '[class*="InfoNickname"], p',
    chatPreview: '[class*="InfoExtractTime"], span',
    unread: '[data-e2e="chat-list-item"] [class*="Badge"], [data-e2e="chat-list-item"] sup'
  }
};
