// Web chat clients without a description of their own (LINE, Discord, Google Voice, Skype, WeChat, Zalo): where this service's page keeps what the common product script needs.
window.CorvantiServices = window.CorvantiServices || {};
window.CorvantiServices['Line'] = {
  name: 'Line',
  selectors: {
    signedIn: '[contenteditable="true"], textarea',
    input: 'div[contenteditable="true"][role="textbox"], div[contenteditable="true"], textarea',
    send: 'button[type="submit"], button[aria-label*="send" i], button[aria-label*="发送"], [data-testid="send-button"]',
    contact: 'header h1, header h2, [role="banner"] h1, [class*="chatroomHeader"] [class*="title"]',
    message: '[role="row"], [role="listitem"][class*="message" i], [class*="messageItem"]',
    outgoing: '[class*="mine" i], [class*="self" i]',
    text: '[class*="text" i], [dir="auto"], p',
    chatRow: '[role="listitem"], [class*="chatlistItem"], [class*="conversation" i]',
    chatName: '[class*="name" i], [class*="title" i], span[title]',
    chatPreview: '[class*="preview" i], [class*="lastMessage" i]',
    unread: '[class*="unread" i], [class*="badge" i]'
  }
};
