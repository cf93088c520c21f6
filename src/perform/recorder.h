// Recording of the rendered output through ffmpeg or as PNG frames.
#pragma once
#include <atomic>
#include <cstdio>
#include <string>

struct RecorderState {
    bool active = false;        // a recording is running
    int mode = 0;               // 0 Straight, 1 Ghost
    int output = 1;             // 1 ffmpeg pipe, 0 PNG sequence
    int resolutionPreset = 2;   // 0 Viewport, 1 720p, 2 1080p, 3 4K
    int fps = 30;
    int frameCount = 0;
    float startTime = 0.0f;
    std::string dir;
    FILE* ffmpegPipe = nullptr;
    bool ffmpegAvailable = true;
    bool ghostActive = false;
    int savedWindowX = 0, savedWindowY = 0;
    int savedWindowW = 0, savedWindowH = 0;
    int savedResolutionMultiplier = 0;
    int targetWidth = 0, targetHeight = 0;
    float lastCaptureTime = 0.0f;
    float frameInterval = 0.0f;
    std::atomic<int> pendingPngWrites{0};
};

extern RecorderState g_rec;
extern bool g_showRecordPanel;

void recInit();
void recStart();
void recStop();
void recCaptureFrame();
void DrawRecordIndicator();
void DrawRecordPanel();
