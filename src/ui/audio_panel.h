// The Audio window (source, transport, spectrum, meters, beat and tempo,
// settings, timeline link) and the audio file dialog. DrawAudioPanel is
// declared in input/audio.h, where the frame loop finds it.
#pragma once

#include <imgui.h>

constexpr int SPECTRUM_CURVE_POINTS = 64; // points per curve at most
constexpr int SPECTRUM_SAMPLES = 180;     // samples taken along the spectrum

// The three curves of the spectrum plot: x in Hz, y 0..1.
struct SpectrumCurves {
    float xBass[SPECTRUM_CURVE_POINTS], yBass[SPECTRUM_CURVE_POINTS];
    float xMid[SPECTRUM_CURVE_POINTS], yMid[SPECTRUM_CURVE_POINTS];
    float xHigh[SPECTRUM_CURVE_POINTS], yHigh[SPECTRUM_CURVE_POINTS];
    int bassCount, midCount, highCount;
};

// Builds the curves from a spectrum of spectrumSize bins: 180 samples on a
// square-law frequency scale up to 8000 Hz, split into bass, mid and high,
// each curve joined to the previous one by its last point. Empty curves when
// spectrumSize is below 2.
void audioBuildSpectrumCurves(const float* spectrum, int spectrumSize, float gain, SpectrumCurves* out);

// The panel's "Analyze Song": whole-song analysis of the loaded file; a
// tempo strictly between 40 and 250 BPM becomes g_bpm and turns tempo sync on.
void audioAnalyzeSongAndAdoptTempo();

// Opens the "Load Audio File" dialog.
void launchAudioDialog();
// Once a frame from the dialog polling: shows the audio dialog while it is
// open and loads the file it yields (a single click on a file or OK).
void processAudioDialog();

// What the last DrawAudioPanel frame showed, with the centres of its main
// controls (for tests and automation; zero when not drawn).
struct AudioPanelFrame {
    bool drawn;               // the window's contents were drawn
    bool spectrumPlotted;     // the spectrum plot (an active source with a spectrum)
    bool noSignal;            // the "no signal" box instead
    bool transport;           // the file transport, timeline and analysis rows
    const char* deviceStatus; // the missing-device line shown, or nullptr
    ImVec2 browseButton, loadButton, micButton, stopButton, playButton, seekSlider, analyzeButton;
    ImVec2 syncBox, fitDurationButton, showTimelineButton; // the timeline links
};
const AudioPanelFrame& audioPanelLastFrame();
