// The system's font configuration, read before the toolkit asks for it.
#pragma once

enum class FontConfigurationSource {
    Read,       // the configuration files, read here
    Library,    // fontconfig's own first reading, with its fallback configuration and warnings
    Unavailable // neither worked; the toolkit will try again when it needs fonts
};

// Makes the system's font configuration (the files and the fonts they name) fontconfig's current one.
// It reads the same files that fontconfig's own first call reads, but not the descriptions of the
// optional configuration snippets that fontconfig also reads then for its listing tools: those take up
// about a third of the time and change nothing the program sees. Where the files cannot be read, or name
// no cache folder, fontconfig's own reading takes over. Safe to call on any thread, once, before the
// toolkit uses fonts.
FontConfigurationSource loadFontConfiguration();
