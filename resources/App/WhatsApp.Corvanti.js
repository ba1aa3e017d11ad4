// WhatsApp Web: the common product script works on this page from now on.
window.Corvanti.registerService(window.CorvantiServices['WhatsApp']);
