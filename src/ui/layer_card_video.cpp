// Layer card: the video section (type 33): the clip, its transport, loop
// mode, volume, beat retrigger, chroma key, scrub modulation and border.
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "ui/file_dialogs.h"
#include "input/video.h"
#include "state/control_slots.h"
#include "state/undo.h"
#include "ui/icons.h"
#include "ui/layer_card_parts.h"
#include "ui/video_dialog.h"
#include "ui/shape_cache.h"

// Draws the video section of a layer card, working on two objects at once: the layer's LayerState,
// which holds the settings, and the layer's VideoDecoder, which plays the clip.
// DrawCardVideoSection looks up the decoder and shows either a load button or, when a clip is
// open, the whole transport. Speed, loop mode and volume are stored in the layer first and then
// passed on to the decoder, so both must be kept in step. Position is the reverse: it is read from
// the decoder and changed only through a seek.
static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 ACCENT(0.204f, 0.827f, 0.6f, 1.0f);
// The position of a name is its stored number, and the counts passed to cardNameCombo must match
// these lengths. The loop number is also handed to the decoder.
static const char* const LOOP_NAMES[4] = {"Loop", "Ping-Pong", "One-Shot", "Hold"};
static const char* const BEAT_NAMES[2] = {"---", "Retrig"};
static const char* const BORDER_NAMES[4] = {"Mirror", "Wrap", "Cutoff", "Clamp"};

// A drag field on a float with one undo snapshot per gesture; true when it
// changed the value.
static bool cardDrag(const char* id, float* v, float width, float speed, float min, float max, const char* fmt)
{
    float copy = *v;
    ImGui::SetNextItemWidth(width);
    bool changed = ImGui::DragFloat(id, &copy, speed, min, max, fmt);
    // True only on the frame the drag begins, so a long drag gives a single undo step. The write
    // below must stay after it.
    if (ImGui::IsItemActivated())
        pushUndoStateImmediate(); // the field still holds the old value
    if (changed)
        *v = copy;
    return changed;
}

static bool scrubSlotActive(const char* id)
{
    // Compares the whole id and skips inactive slots, so an unused slot that still carries the id
    // counts as absent.
    for (const ControlSlot& s : g_controlSlots)
        if (s.active && s.paramId == id)
            return true;
    return false;
}

static void drawTransport(CardContext& c, VideoDecoder& d)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    ImGui::TextColored(ACCENT, "%s", pathFileName(d.path));
    char info[64];
    // Size, rate and duration are asked for only once the clip has finished opening.
    if (videoIsOpening(layer))
        snprintf(info, sizeof info, "(opening)");
    else
        snprintf(info, sizeof info, "(%dx%d %.0ffps %.1fs)", videoGetWidth(layer), videoGetHeight(layer),
                 videoGetFPS(layer), videoGetDuration(layer));
    cardSameLineOrWrap(ImGui::CalcTextSize(info).x);
    ImGui::TextColored(GREY, "%s", info);

    if (KestaUI::uiKeptSmallButton(d.playing ? ICON_PAUSE "##vidplay" : ICON_PLAY "##vidplay"))
        videoTogglePlay(layer);
    ImGui::SameLine();
    if (KestaUI::uiKeptSmallButton("<##vidstepb"))
        videoStepFrame(layer, -1);
    ImGui::SameLine();
    if (KestaUI::uiKeptSmallButton(">##vidstepf"))
        videoStepFrame(layer, 1);
    ImGui::SameLine();
    // The position is taken once into a local; the slider moves that copy, and only a move by the
    // user becomes a seek.
    float pos = (float)d.position.load();
    // Leaves 80 for the speed field beside it, but never less than 40 for the slider: 300 left
    // gives 220, while 100 left would give 20 and is raised to 40.
    float w = ImGui::GetContentRegionAvail().x - 80.0f;
    ImGui::SetNextItemWidth(w < 40.0f ? 40.0f : w);
    if (ImGui::SliderFloat("##vidpos", &pos, 0.0f, (float)videoGetDuration(layer), "%.1fs"))
        videoSeek(layer, pos);
    cardSameLineOrWrap(60.0f);
    // The layer keeps the setting and the decoder gets its own copy; without the second store the
    // running clip would go on at the old speed.
    if (cardDrag("##vidspd", &L.videoSpeed, 60.0f, 0.01f, -4.0f, 4.0f, "%.1fx"))
        d.speed.exchange(L.videoSpeed);

    if (cardNameCombo("##vidloop", &L.videoLoopMode, LOOP_NAMES, 4, 85.0f, 0, "Loop"))
        d.loopMode.exchange(L.videoLoopMode);
    if (d.hasAudio) {
        cardSameLineOrWrap(70.0f);
        // Shown in percent and stored as a fraction: 0.75 drags as 75. Since only this local is
        // edited, the snapshot taken in cardDrag still sees the old volume.
        float vol = L.videoVolume * 100.0f;
        if (cardDrag("##vidvol", &vol, 70.0f, 1.0f, 0.0f, 100.0f, "\xef\x80\xa7 %.0f%%")) {
            L.videoVolume = vol / 100.0f;
            videoSetVolume(layer, L.videoVolume);
        }
    }
    cardSameLineOrWrap(70.0f);
    cardNameCombo("##vidbeat", &L.videoBeatSync, BEAT_NAMES, 2, 70.0f, 0, "---");
    cardSameLineOrWrap(cardSmallButtonWidth("Replace##vid"));
    if (KestaUI::uiKeptSmallButton("Replace##vid"))
        videoLayerDialog(layer);
    cardSameLineOrWrap(cardSmallButtonWidth("Clear##vid"));
    if (KestaUI::uiKeptSmallButton("Clear##vid")) {
        // Taken before the clip is closed, so that the snapshot describes the layer with its
        // video.
        pushUndoStateImmediate();
        videoClose(layer);
        // Leaves early because the controls below still read the decoder that was just closed.
        return;
    }

    cardCheckbox("Chroma Key##vid", &L.videoChromaOn);
    if (L.videoChromaOn) {
        ImGui::SameLine();
        cardColorSwatch("##vidchroma", &L.videoChromaR, &L.videoChromaG, &L.videoChromaB);
        cardSameLineOrWrap(80.0f + ImGui::CalcTextSize("Range").x);
        cardDrag("Range##vidck", &L.videoChromaRange, 80.0f, 0.005f, 0.01f, 1.0f, "%.2f");
        cardSameLineOrWrap(60.0f + ImGui::CalcTextSize("Soft").x);
        cardDrag("Soft##vidck", &L.videoChromaSoft, 60.0f, 0.005f, 0.0f, 1.0f, "%.2f");
    }

    // The layer number is part of the id, for example "2:VidScrub", which gives each layer a scrub
    // slot of its own. The same text is used to find, add and remove it.
    char scrubId[32];
    snprintf(scrubId, sizeof scrubId, "%d:VidScrub", layer);
    if (!scrubSlotActive(scrubId)) {
        if (KestaUI::uiKeptSmallButton("+ Scrub Mod##vid"))
            addControlSlot(scrubId, "Vid Scrub", layer, &L.videoScrubPos, 0.0f, 1.0f, false);
    } else if (KestaUI::uiKeptSmallButton("X Scrub##vid")) {
        removeControlSlotByPath(scrubId);
    }
    ImGui::SameLine();
    ImGui::TextColored(GREY, "Lum %.0f%%", d.luminance * 100.0f);

    cardNameCombo("Border##vid", &L.prBoundaryMode, BORDER_NAMES, 4, 80.0f, 0, "Mirror");
    // Refers to the last item drawn, so nothing may be placed between the combo and this test.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Edge behavior:\nMirror = seamless reflection\nWrap = repeating tile\n"
                                "Cutoff = black outside\nClamp = edge hold");
}

void DrawCardVideoSection(CardContext& c)
{
    ImGui::TextColored(GREY, "VIDEO");
    VideoDecoder& d = g_videoDecoders[c.layer];
    if (d.open) {
        drawTransport(c, d);
    } else {
        ImGui::TextColored(GREY, "no video loaded");
        ImGui::SameLine();
        if (KestaUI::uiKeptSmallButton("Load Video"))
            videoLayerDialog(c.layer);
    }
    ImGui::Spacing();
}
