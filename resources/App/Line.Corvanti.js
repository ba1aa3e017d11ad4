// Web chat clients without a description of their own (LINE, Discord, Google Voice, Skype, WeChat, Zalo): the common product script works on this page from now on.
window.Corvanti.registerService(window.CorvantiServices['Line']);
