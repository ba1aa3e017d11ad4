// Holds the shared precompiled headers; nothing else.
