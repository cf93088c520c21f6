// KESTA: window names of the docked control surface (icon glyph + name).
#pragma once

#define KESTA_WIN_VIEWPORT "\xee\x85\xa3 Viewport"       // U+E163
#define KESTA_WIN_LAYERS "\xef\x97\xbd Layers"           // U+F5FD
#define KESTA_WIN_POSTFX "\xef\x87\x9e Post FX"          // U+F1DE
#define KESTA_WIN_MIDI "\xef\x80\x81 MIDI"               // U+F001
#define KESTA_WIN_PREFS "\xef\x80\x93 Preferences"       // U+F013
#define KESTA_WIN_AUDIO "\xef\x80\xa8 Audio"             // U+F028
#define KESTA_WIN_LIBRARY "\xef\x94\x98 Library Browser" // U+F518
#define KESTA_WIN_CONTROL "\xef\x87\x9e Control"         // U+F1DE
#define KESTA_WIN_CUES "\xef\x80\xba Cues"               // U+F03A
#define KESTA_WIN_RECORDING "\xef\x84\x91 Recording"     // U+F111
#define KESTA_WIN_TIMELINE "\xee\x8a\x9c Timeline"       // U+E29C
#define KESTA_WIN_LAB "\xef\x91\xb1 Mutation Lab"        // U+F471
// Help windows (floating).
#define KESTA_WIN_KEYS "\xef\x84\x9c Keyboard Shortcuts" // U+F11C
#define KESTA_WIN_ABOUT "\xef\x81\x9a About KESTA"       // U+F05A
#define KESTA_WIN_OVERVIEW "\xef\x94\x98 Quick Overview" // U+F518

// First sizes of the floating windows (width, height in pixels): each
// window asks for its own on its first use, and the desk opens it there.
struct KestaWindowSize {
    float w, h;
};
constexpr KestaWindowSize KESTA_SIZE_LIBRARY{450.0f, 500.0f};
constexpr KestaWindowSize KESTA_SIZE_CONTROL{520.0f, 380.0f};
constexpr KestaWindowSize KESTA_SIZE_AUDIO{320.0f, 400.0f};
constexpr KestaWindowSize KESTA_SIZE_LAB{340.0f, 520.0f};
constexpr KestaWindowSize KESTA_SIZE_ABOUT{400.0f, 300.0f};
constexpr KestaWindowSize KESTA_SIZE_OVERVIEW{560.0f, 680.0f};
// Windows whose code asks for no size of its own open at the desk's: wide
// enough for the MIDI window's tables, high enough for a screenful of rows.
constexpr KestaWindowSize KESTA_SIZE_MIDI{460.0f, 420.0f};
constexpr KestaWindowSize KESTA_SIZE_PREFS{460.0f, 420.0f};
constexpr KestaWindowSize KESTA_SIZE_RECORDING{400.0f, 300.0f};
