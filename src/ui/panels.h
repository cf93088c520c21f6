// Panel visibility flags. Each flag is defined by the component that draws
// its window; this header gathers them for the frame loop, menus and keys.
#pragma once

// Control panels
extern bool g_showKeyboardRef;
extern bool g_showAbout;
extern bool g_showQuickOverview;
extern bool g_showPostFXPanel; // true at start
extern bool g_showMidiPanel;
extern bool g_showPreferencesPanel;
extern bool g_showControlPanel;
extern bool g_uiCollapsed;     // every panel hidden
extern bool showGlobalOffsets; // pan row of the layers panel
extern int g_currentLayer;     // layer that jog sliders put in their paths

// Other subsystems' windows
extern bool g_showAudioPanel;
extern bool g_showLibraryBrowser;
extern bool g_showTimeline;
extern bool g_showMutationLab;
extern bool g_showCuePanel;
extern bool g_showRecordPanel;
extern bool showWaveformEditor;
