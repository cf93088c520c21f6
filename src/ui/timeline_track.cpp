// The timeline's track canvas: ruler, grids, blocks with their names and
// thumbnails, transitions with morph handles, the playhead, and the mouse
// work on them (move, resize, stretch morphs, scrub, zoom, pan, drops of
// presets from the library, the block context menu).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/audio.h"
#include "input/song_analysis.h"
#include "input/tempo.h"
#include "library/thumbnails.h"
#include "perform/timeline.h"
#include "state/undo.h"
#include "ui/timeline_panel.h"

// Lays out the track, draws it and turns the mouse into edits of blocks, playhead, zoom and
// scroll. tlDrawTrack fills the geometry in the frame record and puts one invisible button over
// the area; the drawing steps then do their own hit tests inside it. A press on a handle or block
// stores an id and starting values in the globals here, and applyDrags works from them in the
// following frames until the button is released. Handles are tested before blocks and blocks
// before scrubbing, so one press starts one kind of action.
int g_tlDragBlockId = -1;
int g_tlDragMode = 0;
// Drags are computed from these values at the press, not from the last frame. Otherwise snapping
// would swallow each small movement, and the block would never leave its grid line.
float g_tlDragStartX = 0.0f;
float g_tlDragStartTime = 0.0f;
float g_tlDragStartDuration = 0.0f;
int g_tlMorphDragBlockId = -1;
bool g_tlMorphDragLeft = false;
float g_tlMorphDragStartX = 0.0f;
float g_tlMorphDragStartDur = 0.0f;
bool g_tlScrubbing = false;
bool g_tlPanning = false;
float g_tlPanStartX = 0.0f;
float g_tlPanStartScrollX = 0.0f;

// Drawing of the analysis lane and its divider (timeline_lanes.cpp).
void tlHandleAnalysisLane(ImDrawList* dl, TimelinePanelFrame& f, bool blocked);

namespace {

constexpr float RULER_H = 22.0f;
constexpr float DIVIDER_H = 6.0f;
constexpr float EDGE = 8.0f; // pixels around a block end or a handle that grab it

const ImU32 COL_CANVAS = IM_COL32(22, 22, 30, 255);
const ImU32 COL_RULER = IM_COL32(40, 40, 55, 255);
const ImU32 COL_LANE = IM_COL32(30, 30, 42, 255);
const ImU32 COL_MAJOR = IM_COL32(120, 120, 150, 255);
const ImU32 COL_MINOR = IM_COL32(80, 80, 100, 200);
const ImU32 COL_LABEL = IM_COL32(140, 140, 160, 180);
const ImU32 COL_BEAT = IM_COL32(251, 191, 36, 30);
const ImU32 COL_SNAP = IM_COL32(52, 211, 153, 40);
const ImU32 COL_AMBER_ZONE = IM_COL32(251, 191, 36, 20);
const ImU32 COL_AMBER = IM_COL32(251, 191, 36, 220);
const ImU32 COL_CUT = IM_COL32(239, 68, 68, 200);
const ImU32 COL_PLAYHEAD = IM_COL32(52, 211, 153, 255);

// Searching backwards from position 0 can match just the start: "snapshot:7" passes, "my
// snapshot:7" does not. Such blocks are drawn green and without a thumbnail.
bool isSnapshotKey(const std::string& key) { return key.rfind("snapshot:", 0) == 0; }

float snapIfOn(float t) { return g_timelineSnapToGrid ? tlSnapTime(t) : t; }

void clampScroll(float w)
{
    // The scroll range is what the zoomed track has beyond the view: 800 pixels at zoom 2.5 make
    // 2000, so the scroll ends at 1200, and at zoom 1 it is 0. A negative range must be raised
    // first, since std::clamp needs its upper limit to be no lower than the lower one.
    float maxScroll = w * g_timelineZoom - w;
    if (maxScroll < 0.0f)
        maxScroll = 0.0f;
    g_timelineScrollX = std::clamp(g_timelineScrollX, 0.0f, maxScroll);
}

// The grid step of the snap lines: a beat while the tempo runs above 20 BPM.
float gridStep()
{
    // 120 BPM gives a line every 0.5 seconds. The lower limit also keeps a tempo of zero out of
    // the division.
    if (g_bpmEnabled && g_bpm > 20.0f)
        return 60.0f / g_bpm;
    return g_timelineSnapInterval;
}

// Lines every `step` seconds over the block lane, where they fall inside the track.
void drawTimeGrid(ImDrawList* dl, const TimelinePanelFrame& f, float step, ImU32 color)
{
    // A step of zero would never reach the end of the loop. The negated form also turns away NaN.
    if (!(step > 0.0f) || !(g_timelineDuration > 0.0f))
        return;
    // Only the steps inside the view are visited.
    const float first = std::max(0.0f, std::floor(tlPixelToTime(0.0f, f.w) / step));
    // Each time is index times step, so rounding does not add up along the track. With the view
    // starting at 7.3 seconds and a step of 0.5, k starts at 14; the line at 7.0 lies left of the
    // view and is skipped, and 7.5 is the first one drawn.
    for (int k = (int)first;; k++) {
        float t = (float)k * step;
        if (t > g_timelineDuration)
            break;
        float off = tlTimeToPixel(t, f.w);
        if (off > f.w)
            break;
        if (off >= 0.0f)
            dl->AddLine(ImVec2(f.x0 + off, f.trackTop), ImVec2(f.x0 + off, f.trackBottom), color);
    }
}

void drawRuler(ImDrawList* dl, const TimelinePanelFrame& f)
{
    float major, minor;
    const char* fmt;
    // Picks the spacing by pixels per second, so labels do not crowd. 60 seconds over 800 pixels
    // are about 13.3 per second: labels every 15 seconds, 200 pixels apart, and small ticks every
    // 5.
    if (f.pps > 120.0f) {
        major = 1.0f, minor = 0.25f, fmt = "%.1f";
    } else if (f.pps > 60.0f) {
        major = 2.5f, minor = 0.5f, fmt = "%.1f";
    } else if (f.pps >= 15.0f) {
        major = 5.0f, minor = 1.0f, fmt = "%.0f";
    } else if (f.pps >= 5.0f) {
        major = 15.0f, minor = 5.0f, fmt = "%.0f";
    } else {
        major = 30.0f, minor = 10.0f, fmt = "%.0f";
    }
    // Starts 20 pixels left of the view, because a label hangs to the right of its tick and should
    // stay while the tick has just scrolled out.
    const float first = std::max(0.0f, std::floor(tlPixelToTime(-20.0f, f.w) / minor));
    char label[32];
    for (int k = (int)first;; k++) {
        float t = (float)k * minor;
        if (t > g_timelineDuration)
            break;
        float x = tlTimeToPixel(t, f.w);
        if (x > f.w + 20.0f)
            break;
        if (x < -20.0f)
            continue;
        float r = std::fmod(t, major);
        // Rounding can leave a multiple of major slightly above or below it, so a remainder near 0
        // and one near major both count as a labelled tick.
        if (r < 0.01f || major - r < 0.01f) {
            dl->AddLine(ImVec2(f.x0 + x, f.y0), ImVec2(f.x0 + x, f.trackTop), COL_MAJOR);
            // From one minute on the label is minutes and whole seconds: 90 becomes 1:30.
            if (t >= 60.0f)
                std::snprintf(label, sizeof label, "%d:%02d", (int)t / 60, (int)t % 60);
            else
                std::snprintf(label, sizeof label, fmt, t);
            dl->AddText(ImVec2(f.x0 + x + 2.0f, f.y0 + 2.0f), COL_LABEL, label);
        } else {
            dl->AddLine(ImVec2(f.x0 + x, f.y0 + 12.0f), ImVec2(f.x0 + x, f.trackTop), COL_MINOR);
        }
    }
}

// Text with a dark backing, clipped to a rectangle.
void labelled(ImDrawList* dl, ImVec2 clipMin, ImVec2 clipMax, ImVec2 backMin, ImVec2 backMax, ImU32 back, ImVec2 at,
              ImU32 color, const char* text)
{
    // The clip is intersected with the current one, so a long text ends at the block's edge and
    // cannot spill beyond the window.
    dl->PushClipRect(clipMin, clipMax, true);
    dl->AddRectFilled(backMin, backMax, back, 2.0f);
    dl->AddText(at, color, text);
    dl->PopClipRect();
}

// Step 8: the transitions between neighbours that touch, with the morph
// handles.
void drawTransitions(ImDrawList* dl, const TimelinePanelFrame& f, bool hovered, ImVec2 mouse)
{
    const float midY = (f.blockTop + f.blockBottom) * 0.5f;
    char text[32];
    for (size_t i = 1; i < g_timelineBlocks.size(); i++) {
        const TimelineBlock& p = g_timelineBlocks[i - 1];
        TimelineBlock& n = g_timelineBlocks[i];
        // Needs the list in start order, so that list neighbours are neighbours in time. A gap or
        // overlap below one second still counts as touching: with p ending at 10.0, a block
        // starting at 10.6 gets a transition and one at 11.2 does not. The transition's settings
        // belong to the later block.
        if (!(std::fabs(p.startTime + p.duration - n.startTime) < 1.0f))
            continue;
        const float sx = f.x0 + tlTimeToPixel(n.startTime, f.w);
        if (sx < f.x0 - 50.0f || sx > f.x0 + f.w + 50.0f)
            continue;
        // A cut has no length, so it gets its mark and no handles.
        if (!n.morphIn) {
            dl->AddLine(ImVec2(sx, f.blockTop + 2.0f), ImVec2(sx, f.blockBottom - 2.0f), COL_CUT, 2.0f);
            dl->AddLine(ImVec2(sx - 4.0f, midY - 4.0f), ImVec2(sx + 4.0f, midY + 4.0f), COL_CUT, 1.5f);
            dl->AddLine(ImVec2(sx + 4.0f, midY - 4.0f), ImVec2(sx - 4.0f, midY + 4.0f), COL_CUT, 1.5f);
            continue;
        }
        // The zone is centred on the later block's start. Two seconds at 40 pixels per second make
        // 80 pixels, with the handles 40 to either side.
        const float zone = n.morphDuration * f.pps;
        const float half = zone * 0.5f;
        dl->AddRectFilled(ImVec2(std::max(sx - half, f.x0), f.blockTop),
                          ImVec2(std::min(sx + half, f.x0 + f.w), f.blockBottom), COL_AMBER_ZONE, 3.0f);
        dl->AddQuadFilled(ImVec2(sx, midY - 5.0f), ImVec2(sx + 5.0f, midY), ImVec2(sx, midY + 5.0f),
                          ImVec2(sx - 5.0f, midY), COL_AMBER);
        for (int side = 0; side < 2; side++) {
            const bool left = side == 0;
            const float hx = left ? sx - half : sx + half;
            if (hx < f.x0 - EDGE || hx > f.x0 + f.w + EDGE)
                continue;
            const bool over = std::fabs(mouse.x - hx) < EDGE && mouse.y >= f.blockTop && mouse.y <= f.blockBottom;
            // The handle being dragged stays bold even when the mouse has left it.
            const bool dragged = g_tlMorphDragBlockId == n.id && g_tlMorphDragLeft == left;
            const bool bold = dragged || (over && hovered);
            dl->AddLine(ImVec2(hx, f.blockTop + 2.0f), ImVec2(hx, f.blockBottom - 2.0f),
                        bold ? IM_COL32(251, 191, 36, 255) : IM_COL32(251, 191, 36, 120), bold ? 3.0f : 1.5f);
            // Setting the id below makes this test fail for later handles in the same frame. Where
            // handles lie close together, the first one visited takes the press, the left before
            // the right.
            if (over && hovered && g_tlDragBlockId == -1 && g_tlMorphDragBlockId == -1) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                if (ImGui::IsMouseClicked(0)) {
                    tlPushUndoImmediate();
                    // The push copied the list; n still names the live block.
                    g_tlMorphDragBlockId = n.id;
                    g_tlMorphDragLeft = left;
                    g_tlMorphDragStartX = mouse.x;
                    g_tlMorphDragStartDur = n.morphDuration;
                }
            }
        }
        // Shown when the zone is wide enough for the text and the block tall enough for two lines
        // of it, as for the duration label in drawBlocks.
        if (zone > 30.0f && f.blockBottom - f.blockTop > 2.0f * ImGui::GetTextLineHeight() + 6.0f) {
            std::snprintf(text, sizeof text, "%.1fs", n.morphDuration);
            ImVec2 ts = ImGui::CalcTextSize(text);
            // Under the diamond, clear of the names above and the lengths below.
            ImVec2 at(sx - ts.x * 0.5f, midY + 7.0f);
            dl->AddRectFilled(ImVec2(at.x - 2.0f, at.y - 1.0f), ImVec2(at.x + ts.x + 2.0f, at.y + ts.y + 1.0f),
                              IM_COL32(0, 0, 0, 160), 2.0f);
            dl->AddText(at, COL_AMBER, text);
        }
    }
}

// Step 9: the blocks; returns the id of the block under the mouse, -1 none.
int drawBlocks(ImDrawList* dl, const TimelinePanelFrame& f, bool hovered, ImVec2 mouse)
{
    // Where blocks overlap, the later one in the list is drawn on top. Its id also replaces the
    // earlier one here and in the drag state, so the mouse acts on the block that is seen.
    int hoveredBlock = -1;
    char name[256];
    char desc[512];
    char text[32];
    for (size_t i = 0; i < g_timelineBlocks.size(); i++) {
        TimelineBlock& b = g_timelineBlocks[i];
        const float left = f.x0 + tlTimeToPixel(b.startTime, f.w);
        const float right = f.x0 + tlTimeToPixel(b.startTime + b.duration, f.w);
        if (right < f.x0 || left > f.x0 + f.w)
            continue;
        // From here on the block is its visible part: one reaching from 50 pixels left of the view
        // to 120 inside it starts at the view's edge and is 120 wide. At least 2 pixels remain, so
        // a very short block can still be seen and hit.
        const float bl = std::max(left, f.x0);
        const float bw = std::max(std::min(right, f.x0 + f.w) - bl, 2.0f);
        const float br = bl + bw;
        const bool selected = b.id == g_timelineSelectedBlock;
        const bool snapshot = isSnapshotKey(b.presetKey);
        ImU32 fill = snapshot ? (selected ? IM_COL32(52, 180, 140, 230) : IM_COL32(40, 130, 100, 200))
                              : (selected ? IM_COL32(139, 92, 246, 230) : IM_COL32(75, 50, 140, 200));
        dl->AddRectFilled(ImVec2(bl, f.blockTop), ImVec2(br, f.blockBottom), fill, 4.0f);

        if (!snapshot && bw > 40.0f) {
            if (unsigned int tex = getThumbnailTexture(b.presetKey)) {
                const float th = f.blockBottom - f.blockTop - 4.0f;
                // The picture is 1.6 times as wide as high unless the block is narrower. A height
                // of 50 gives 80 pixels, but a block 64 wide limits it to 60.
                const float tw = std::min(bw - 4.0f, 1.6f * th);
                const float tx = bl + (bw - tw) * 0.5f, ty = f.blockTop + 2.0f;
                dl->PushClipRect(ImVec2(bl + 1.0f, f.blockTop), ImVec2(br - 1.0f, f.blockBottom), true);
                // The vertical texture coordinates run from 1 to 0, which flips the image relative
                // to its stored rows.
                dl->AddImage((ImTextureID)(intptr_t)tex, ImVec2(tx, ty), ImVec2(tx + tw, ty + th), ImVec2(0, 1),
                             ImVec2(1, 0), IM_COL32(255, 255, 255, selected ? 200 : 140));
                dl->PopClipRect();
            }
        }
        dl->AddRect(ImVec2(bl, f.blockTop), ImVec2(br, f.blockBottom),
                    selected ? IM_COL32(180, 150, 255, 255) : IM_COL32(100, 70, 180, 255), 4.0f);

        tlBlockNameInto(b, name, sizeof name);
        if (bw > 30.0f) {
            ImVec2 ts = ImGui::CalcTextSize(name);
            labelled(dl, ImVec2(bl + 2.0f, f.blockTop), ImVec2(br - 2.0f, f.blockBottom),
                     ImVec2(bl + 2.0f, f.blockTop + 1.0f),
                     ImVec2(std::min(br - 2.0f, bl + 10.0f + ts.x), f.blockTop + 4.0f + ts.y), IM_COL32(0, 0, 0, 140),
                     ImVec2(bl + 4.0f, f.blockTop + 2.0f), IM_COL32(200, 200, 220, 255), name);
        }
        // The length sits at the bottom and the name at the top, so the block must be tall enough
        // for both lines.
        if (bw > 50.0f && f.blockBottom - f.blockTop > 2.0f * ImGui::GetTextLineHeight() + 6.0f) {
            std::snprintf(text, sizeof text, "%.1fs", b.duration);
            ImVec2 ts = ImGui::CalcTextSize(text);
            labelled(dl, ImVec2(bl + 2.0f, f.blockTop), ImVec2(br - 2.0f, f.blockBottom),
                     ImVec2(bl + 2.0f, f.blockBottom - ts.y - 3.0f), ImVec2(bl + 10.0f + ts.x, f.blockBottom - 1.0f),
                     IM_COL32(0, 0, 0, 120), ImVec2(bl + 4.0f, f.blockBottom - ts.y - 2.0f), COL_LABEL, text);
        }
        if (g_timelinePlaying && b.id == g_tlCurrentBlockId)
            dl->AddRect(ImVec2(bl - 1.0f, f.blockTop - 1.0f), ImVec2(br + 1.0f, f.blockBottom + 1.0f), COL_PLAYHEAD,
                        4.0f, 0, 2.0f);

        // Hit test.
        if (!hovered || mouse.x < bl || mouse.x > br || mouse.y < f.blockTop || mouse.y > f.blockBottom)
            continue;
        hoveredBlock = b.id;
        const bool nearLeft = mouse.x - bl < EDGE, nearRight = br - mouse.x < EDGE;
        if (nearLeft || nearRight)
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // No tooltip during a drag, where it would cover the spot being worked on.
        if (g_tlDragBlockId == -1) {
            std::snprintf(desc, sizeof desc, "%s\nStart: %.1fs  Duration: %.1fs\nMorph: %s%s", name, b.startTime,
                          b.duration, b.morphIn ? "On" : "Off", b.morphIn ? "" : " (cut)");
            if (b.morphIn) {
                size_t len = std::strlen(desc);
                // Appends behind the text already there, limited to the room left in the buffer.
                std::snprintf(desc + len, sizeof desc - len, " (%.1fs)", b.morphDuration);
            }
            ImGui::SetTooltip("%s\n\nDbl-Click: Load  Right-Click: Menu", desc);
        }
        // drawTransitions ran earlier in this frame; if a handle took the press, the block under
        // it must not start a drag as well.
        if (ImGui::IsMouseClicked(0) && g_tlMorphDragBlockId == -1) {
            const int id = b.id;
            const float start = b.startTime, duration = b.duration;
            tlPushUndoImmediate();
            g_timelineSelectedBlock = id;
            g_tlDragBlockId = id;
            g_tlDragStartX = mouse.x;
            g_tlDragStartTime = start;
            g_tlDragStartDuration = duration;
            // In a block 10 pixels wide the middle is within 8 pixels of both ends. The left end
            // wins, so the press resizes the start; a move needs a spot away from both ends.
            g_tlDragMode = nearLeft ? 2 : (nearRight ? 3 : 1);
        }
        // The second press also started a drag above, which changes nothing unless the mouse
        // moves. Without a snapshot the scene stays as it is and no undo step is made.
        if (ImGui::IsMouseDoubleClicked(0)) {
            tlEnsureSnapshot(b);
            if (b.hasSnapshot && b.snapshot) {
                pushUndoStateImmediate();
                tlApplySnapshot(*b.snapshot);
            }
        }
        if (ImGui::IsMouseClicked(1)) {
            // The context menu works on the selected block, so the selection must be set before
            // the popup opens.
            g_timelineSelectedBlock = b.id;
            ImGui::OpenPopup("##tlBlockCtx");
        }
    }
    return hoveredBlock;
}

// Steps 11 and 12: a block drag or a morph drag in progress.
void applyDrags(const TimelinePanelFrame& f, ImVec2 mouse)
{
    // Width in pixels of the whole timeline at this zoom. With 800 pixels at zoom 2 and 60
    // seconds, a drag of 80 pixels is 80 / 1600 * 60 = 3 seconds.
    const float span = g_timelineZoom * f.w;
    if (g_tlDragBlockId != -1) {
        // Looked up by id in each frame, because sorting can move the block within the list during
        // the drag. If it is gone, nothing moves, but the release below still ends the drag.
        TimelineBlock* b = tlFindBlock(g_tlDragBlockId);
        // The mouse must travel 2 pixels first, so a plain click to select does not snap the block
        // to the grid.
        if (b && ImGui::IsMouseDragging(0, 2.0f) && span > 0.0f) {
            const float d = (mouse.x - g_tlDragStartX) / span * g_timelineDuration;
            const float start0 = g_tlDragStartTime, duration0 = g_tlDragStartDuration;
            if (g_tlDragMode == 1) {
                b->startTime = std::max(snapIfOn(start0 + d), 0.0f);
            } else if (g_tlDragMode == 2) {
                const float end0 = start0 + duration0;
                // The end stays fixed while the start moves. A block from 10 to 15 pulled to 14.8
                // stops at 14.5, which leaves the minimum of half a second. The limit applies
                // after snapping, so a grid line cannot push the start past it.
                const float start = std::max(std::min(end0 - 0.5f, snapIfOn(start0 + d)), 0.0f);
                b->startTime = start;
                b->duration = end0 - start;
            } else if (g_tlDragMode == 3) {
                float length = duration0 + d;
                // Snaps the end time, not the length, so the end meets a grid line even when the
                // start is off the grid. With a start at 1.3 and an end snapped to 3.5 the length
                // is 2.2.
                if (g_timelineSnapToGrid)
                    length = tlSnapTime(b->startTime + length) - b->startTime;
                b->duration = std::max(length, 0.5f);
            }
        }
        // Checked after the change, so the movement of the release frame still counts.
        if (!ImGui::IsMouseDown(0)) {
            g_tlDragBlockId = -1;
            g_tlDragMode = 0;
        }
    }
    if (g_tlMorphDragBlockId != -1) {
        TimelineBlock* b = tlFindBlock(g_tlMorphDragBlockId);
        if (b && ImGui::IsMouseDragging(0, 2.0f) && span > 0.0f) {
            float s = mouse.x - g_tlMorphDragStartX;
            // Pulling the left handle to the left widens the zone, so its direction is reversed.
            if (g_tlMorphDragLeft)
                s = -s;
            // The zone grows on both sides of its centre, hence the factor 2: 40 pixels on a
            // 1600-pixel span of 60 seconds add 3 seconds. The handle thus stays under the mouse
            // until a limit is reached.
            b->morphDuration = std::clamp(g_tlMorphDragStartDur + 2.0f * s / span * g_timelineDuration, 0.1f, 30.0f);
        }
        if (!ImGui::IsMouseDown(0))
            g_tlMorphDragBlockId = -1;
    }
}

// Called at the press and at the release of a scrub, not in between, so a long drag does not seek
// the file in each frame.
void seekFollowingFile()
{
    if (g_tlAudioSync && g_audio.sourceMode == 1)
        audioSeek(g_timelinePosition);
}

void playheadToMouse(const TimelinePanelFrame& f, ImVec2 mouse)
{
    // The upper limit is kept from going below zero, as std::clamp requires. The current block id
    // is dropped because the playhead may now be over another block.
    g_timelinePosition = std::clamp(tlPixelToTime(mouse.x - f.x0, f.w), 0.0f, std::max(g_timelineDuration, 0.0f));
    g_tlCurrentBlockId = -1;
}

// Step 13: scrubbing.
void scrub(const TimelinePanelFrame& f, bool hovered, int hoveredBlock, ImVec2 mouse)
{
    // The divider lies directly below the track, with 2 pixels of tolerance on both sides: for a
    // trackBottom of 300 it spans 298 to 308. A press there must not move the playhead.
    const bool onDivider = f.laneShown && mouse.y >= f.trackBottom - 2.0f &&
                           mouse.y <= f.trackBottom + DIVIDER_H + 2.0f;
    // A scrub starts just where nothing else takes the press, which is why the blocks and
    // transitions have to be handled first. It also clears the selection.
    if (hovered && ImGui::IsMouseClicked(0) && g_tlDragBlockId == -1 && g_tlMorphDragBlockId == -1 &&
        hoveredBlock == -1 && !onDivider && !g_tlDividerDragging) {
        g_tlScrubbing = true;
        playheadToMouse(f, mouse);
        g_timelineSelectedBlock = -1;
        seekFollowingFile();
    }
    if (!g_tlScrubbing)
        return;
    if (ImGui::IsMouseDown(0)) {
        playheadToMouse(f, mouse);
        const float p = tlTimeToPixel(g_timelinePosition, f.w);
        const float dt = ImGui::GetIO().DeltaTime;
        // Holding the playhead in the outer tenth of the view scrolls by 200 pixels a second,
        // whatever the frame rate. In a view of 800 pixels that is beyond 720 or below 80. The
        // next frame moves the playhead to the time now under the mouse.
        if (p > 0.9f * f.w && g_timelineZoom > 1.0f)
            g_timelineScrollX += 200.0f * dt;
        else if (p < 0.1f * f.w && g_timelineScrollX > 0.0f)
            g_timelineScrollX -= 200.0f * dt;
        clampScroll(f.w);
    } else {
        g_tlScrubbing = false;
        seekFollowingFile();
    }
}

// Step 14: following the playhead, the wheel and the middle-button pan.
void followZoomAndPan(const TimelinePanelFrame& f, bool hovered, ImVec2 mouse)
{
    clampScroll(f.w);
    // Follows during playback, but not while the performer scrubs or pans, which would fight over
    // the scroll.
    if (g_timelinePlaying && g_timelineZoom > 1.0f && !g_tlScrubbing && !g_tlPanning) {
        // The playhead's place on the zoomed track, independent of the scroll. In an 800-pixel
        // view it may run to 680, then the view jumps so that it stands at 400. If it is left of
        // the view, as after a loop, it is put at 160.
        const float c = tlTimeToPixel(g_timelinePosition, f.w) + g_timelineScrollX;
        if (c - g_timelineScrollX > 0.85f * f.w)
            g_timelineScrollX = c - 0.5f * f.w;
        else if (c - g_timelineScrollX < 0.0f)
            g_timelineScrollX = c - 0.2f * f.w;
        clampScroll(f.w);
    }
    const float wheel = ImGui::GetIO().MouseWheel;
    if (hovered && wheel != 0.0f) {
        if (ImGui::GetIO().KeyShift) {
            g_timelineScrollX -= wheel * 60.0f;
        } else if (g_timelineDuration > 0.0f) {
            // The time under the mouse, read before the zoom changes.
            const float t = tlPixelToTime(mouse.x - f.x0, f.w);
            g_timelineZoom = std::clamp(g_timelineZoom * (wheel > 0.0f ? 1.15f : 0.87f), 1.0f, 50.0f);
            // Chooses the scroll that keeps that time under the mouse. With 60 seconds on 800
            // pixels and the mouse at 400, the time is 30; zooming from 1 to 1.15 puts it at 460,
            // so the scroll becomes 60. The clamp below may shift it near the ends.
            g_timelineScrollX = t / g_timelineDuration * f.w * g_timelineZoom - (mouse.x - f.x0);
        }
        clampScroll(f.w);
    }
    if (hovered && ImGui::IsMouseClicked(2)) {
        g_tlPanning = true;
        g_tlPanStartX = mouse.x;
        g_tlPanStartScrollX = g_timelineScrollX;
    }
    if (g_tlPanning) {
        // The content follows the mouse: moving right lowers the scroll. Just the start of a pan
        // needs the mouse over the track, so it may go on outside.
        g_timelineScrollX = g_tlPanStartScrollX + g_tlPanStartX - mouse.x;
        clampScroll(f.w);
        if (!ImGui::IsMouseDown(2))
            g_tlPanning = false;
    }
}

// Step 1: presets dropped from the library.
void acceptDrop(const TimelinePanelFrame& f)
{
    // The drop target is the item submitted last, so this must be called directly after the
    // track's invisible button.
    if (!ImGui::BeginDragDropTarget())
        return;
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("PRESET_KEY")) {
        // The payload is the key's bytes without a terminator.
        std::string key;
        // A payload that is empty or 1024 bytes and longer leaves the key empty, and it then goes
        // through the same check below.
        if (payload->Data && payload->DataSize > 0 && payload->DataSize < 1024)
            key.assign(static_cast<const char*>(payload->Data), (size_t)payload->DataSize);
        // A zero byte inside the key would end it early wherever it is used as a C string, so such
        // keys are refused.
        if (key.find('\0') == std::string::npos && tlKeyIsSafe(key)) {
            // A drop left of time zero starts at 0. Snapping follows when it is on, and the length
            // is the picker's 5 seconds.
            float t = std::max(tlPixelToTime(ImGui::GetIO().MousePos.x - f.x0, f.w), 0.0f);
            tlAddBlock(key, snapIfOn(t), 5.0f);
        }
    }
    ImGui::EndDragDropTarget();
}

} // namespace

void tlDrawTrack(TimelinePanelFrame& f)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    f.x0 = origin.x;
    f.y0 = origin.y;
    // ImGui does not accept an invisible button of size zero, and the width is also used as a
    // divisor, so both sizes stay at 1 pixel or more.
    f.w = std::max(avail.x, 1.0f);
    f.h = std::max(avail.y, 1.0f);
    f.laneShown = g_analysis.ready && g_analysis.frameCount > 0 &&
                  (g_tlShowAnalysisBass || g_tlShowAnalysisMid || g_tlShowAnalysisHigh || g_tlShowAnalysisBeats);
    // In a low window the lane gives way to the block lane (at least 30
    // pixels) instead of running past the window's bottom; the height the
    // performer set comes back when there is room.
    f.laneH = f.laneShown ? std::min(g_tlAnalysisHeight, f.h - RULER_H - DIVIDER_H - 30.0f) : 0.0f;
    // Too low to read, the lane is left out and its space goes to the blocks. A height of 90
    // leaves 90 - 22 - 6 - 30 = 32 pixels for it; a height of 65 leaves 7, so it is hidden and the
    // block lane gets 43.
    if (f.laneShown && f.laneH < 12.0f) {
        f.laneShown = false;
        f.laneH = 0.0f;
    }
    const float dividerH = f.laneShown ? DIVIDER_H : 0.0f;
    f.trackTop = f.y0 + RULER_H;
    f.trackH = std::max(f.h - RULER_H - f.laneH - dividerH, 30.0f);
    f.trackBottom = f.trackTop + f.trackH;
    f.laneTop = f.trackBottom + dividerH;
    f.blockTop = f.trackTop + 4.0f;
    f.blockBottom = f.trackBottom - 4.0f;
    // Zero without a duration, which avoids the division.
    f.pps = g_timelineDuration > 0.0f ? g_timelineZoom * f.w / g_timelineDuration : 0.0f;
    clampScroll(f.w);

    // Reserves the whole area as one item, so a popup or window lying over it makes hovered false
    // for all the steps below.
    ImGui::InvisibleButton("##tlTrack", ImVec2(f.w, f.h));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    acceptDrop(f);

    // Backgrounds, ruler and grids.
    dl->AddRectFilled(ImVec2(f.x0, f.y0), ImVec2(f.x0 + f.w, f.y0 + f.h), COL_CANVAS);
    dl->AddRectFilled(ImVec2(f.x0, f.y0), ImVec2(f.x0 + f.w, f.trackTop), COL_RULER);
    drawRuler(dl, f);
    dl->AddRectFilled(ImVec2(f.x0, f.trackTop), ImVec2(f.x0 + f.w, f.trackBottom), COL_LANE);
    if (g_bpmEnabled && g_bpm > 20.0f)
        drawTimeGrid(dl, f, 60.0f / g_bpm, COL_BEAT);
    // At 8 pixels per second or less the snap lines are left out, as they would run together;
    // snapping itself still works.
    if (g_timelineSnapToGrid && f.pps > 8.0f)
        drawTimeGrid(dl, f, gridStep(), COL_SNAP);
    tlDrawWaveform(dl, ImVec2(f.x0, f.y0), f.w, f.trackTop, f.trackH);

    // Blocks in start order, transitions first so that a handle takes a
    // press before the block under it; the transitions are drawn over the
    // blocks, so the morph zones, handles and cut marks stay visible.
    tlSortBlocks();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    drawTransitions(dl, f, hovered, mouse);
    dl->ChannelsSetCurrent(0);
    const int hoveredBlock = drawBlocks(dl, f, hovered, mouse);
    // Joins the two layers, so that what is drawn from here on, such as the playhead, lies over
    // both.
    dl->ChannelsMerge();
    // The menu may delete or move blocks, so no pointer into the list is carried past it:
    // hoveredBlock and the drag state hold ids.
    tlDrawBlockContextMenu();

    applyDrags(f, mouse);
    scrub(f, hovered, hoveredBlock, mouse);
    followZoomAndPan(f, hovered, mouse);
    // Worked out again because the wheel may have changed the zoom since the top of the function;
    // the lane and the frame record need the new scale.
    f.pps = g_timelineDuration > 0.0f ? g_timelineZoom * f.w / g_timelineDuration : 0.0f;
    // While another drag runs, the lane is told so and must leave the mouse to it.
    tlHandleAnalysisLane(dl, f, g_tlScrubbing || g_tlDragBlockId != -1 || g_tlMorphDragBlockId != -1);

    // The playhead over the ruler, the blocks and the analysis lane.
    const float px = f.x0 + tlTimeToPixel(g_timelinePosition, f.w);
    // Outside the view the playhead is left out, not held at the edge, where it would show a wrong
    // time.
    if (px >= f.x0 && px <= f.x0 + f.w) {
        const float bottom = f.laneShown ? f.laneTop + f.laneH : f.trackBottom;
        dl->AddLine(ImVec2(px, f.y0), ImVec2(px, bottom), COL_PLAYHEAD, 2.0f);
        dl->AddTriangleFilled(ImVec2(px - 6.0f, f.y0), ImVec2(px + 6.0f, f.y0), ImVec2(px, f.y0 + 8.0f), COL_PLAYHEAD);
    }
    if (g_timelineBlocks.empty()) {
        f.hint = true;
        const char* hint = "Click '+ Block', press 'K', or drag presets from Library to add";
        ImVec2 ts = ImGui::CalcTextSize(hint);
        dl->AddText(ImVec2(f.x0 + f.w * 0.5f - ts.x * 0.5f, f.trackTop + f.trackH * 0.5f - ts.y * 0.5f),
                    IM_COL32(140, 140, 160, 180), hint);
    }
}
