// Post FX window contents: three pages (Post, Feedback, Warp) of jog sliders
// over the post-processing record, each with a right-click reset menu.
#include "ui/post_fx_panel.h"

#include <cstdio>

#include <imgui.h>

#include "perform/morph.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/panels.h"

using KestaUI::JogSlider;
using KestaUI::JogSliderLog;

static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 AMBER(0.961f, 0.62f, 0.043f, 1.0f);

// Page shown: 0 Post, 1 Feedback, 2 Warp. Another value draws the Post page with no button
// highlighted.
int postFxTab = 0;
// Text of the layer combo on the Feedback page. The loop there writes up to MAX_LAYERS entries, so
// MAX_LAYERS must not exceed 16.
static char layerLabels[16][8];

// One row of a slider table.
struct PostSliderRow {
    const char* label;
    // A member pointer names the field without an object. sliderTable applies it to post while
    // drawing, so the tables can be static and still reach the live values.
    float PostParams::*field;
    float min, max;
    const char* fmt;     // null: "%.2f"
    const char* tooltip; // null: none
};

static void tip(const char* text)
{
    // Refers to the last item submitted, so it has to follow its widget directly. Passing the text
    // through "%s" keeps a percent sign in it from being read as a format.
    if (text && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

static bool slider(const char* label, float* v, float min, float max, const char* fmt, const char* tooltip)
{
    // A width of -1 stretches the slider to the right edge of the window or column. It applies to
    // the next item alone, so it is set again for every slider.
    ImGui::SetNextItemWidth(-1.0f);
    bool r = JogSlider(label, v, min, max, fmt ? fmt : "%.2f", KestaUI::JOG_RESET_DEFAULT);
    tip(tooltip);
    return r;
}

static void sliderTable(const PostSliderRow* rows, int n)
{
    // The labels serve as ImGui ids too, so two rows on one page need different labels or a ##
    // suffix.
    for (int i = 0; i < n; i++)
        slider(rows[i].label, &(post.*rows[i].field), rows[i].min, rows[i].max, rows[i].fmt, rows[i].tooltip);
}

static void title(const char* text, bool first = false)
{
    if (!first)
        ImGui::Spacing();
    ImGui::TextColored(GREY, "%s", text);
}

// ---------------------------------------------------------------------------
// Resets of the three pages
// ---------------------------------------------------------------------------

void postResetPostPage()
{
    PostParams& p = post;
    // These three are neutral at 1, while the effect amounts below are neutral at 0.
    p.brightness = p.contrast = p.saturation = 1.0f;
    p.temperature = p.hueShift = p.vignette = p.glow = p.chromaAb = p.sharpen = p.grain = 0.0f;
    p.scanlines = p.pixelate = p.posterize = p.glitch = p.invert = 0.0f;
    p.vhsJitter = p.vhsBleed = 0.0f;
    // Five of the seven audio amounts drawn at the end of the Warp page are cleared here.
    // audioFeedback belongs to the Feedback reset, and audioRadialBlur is cleared by both other
    // resets.
    p.audioChromaAb = p.audioGlow = p.audioGrain = p.audioGlitch = p.audioHueShift = 0.0f;
    p.zoneTintStrength = p.zoneTintSharpness = 0.0f;
    p.zoneTintMode = 0;
    // The four corner colours go back to white.
    p.zoneTintTLr = p.zoneTintTLg = p.zoneTintTLb = 1.0f;
    p.zoneTintTRr = p.zoneTintTRg = p.zoneTintTRb = 1.0f;
    p.zoneTintBLr = p.zoneTintBLg = p.zoneTintBLb = 1.0f;
    p.zoneTintBRr = p.zoneTintBRg = p.zoneTintBRb = 1.0f;
}

void postResetFeedbackPage()
{
    PostParams& p = post;
    p.feedback = 0.0f;
    // The decay slider runs from 0.8 to 0.99, so the decay returns to a value within that range
    // and not to 0.
    p.feedbackDecay = 0.95f;
    p.feedbackZoom = p.feedbackRotate = p.feedbackBlur = p.feedbackHue = p.feedbackDisplace = 0.0f;
    // -1 stands for "All" in the layer combo; 0 and up name a layer.
    p.feedbackLayer = -1;
    p.audioFeedback = 0.0f;
    p.audioRadialBlur = 0.0f;
}

void postResetWarpPage()
{
    PostParams& p = post;
    p.glassWarp = p.ripple = p.radialBlur = p.barrel = p.kaleidoscope = 0.0f;
    p.mirrorX = p.mirrorY = p.postCurl = p.postChaos = p.sphere = 0.0f;
    p.fluidMix = 0.0f;
    // Force and dissipation get working values instead of 0. With fluidMix at 0 the page hides
    // their sliders, and they are ready when the mix is raised again.
    p.fluidForce = 1.0f;
    p.fluidDissipation = 0.98f;
    p.fluidVorticity = 0.0f;
    p.fluidAudioForce = 0.0f;
    p.audioRadialBlur = 0.0f;
}

// Feedback switched on with its starting look, or off.
static void feedbackOn()
{
    // Has to stay above the 0.001 that drawFeedbackPage tests, or the checkbox would fall back to
    // off on the next frame.
    post.feedback = 0.59f;
    post.feedbackDecay = 0.95f;
    post.feedbackZoom = 0.031f;
    post.feedbackRotate = 0.03f;
    post.feedbackBlur = 0.26f;
    post.feedbackHue = 0.0f;
    post.feedbackDisplace = 0.47f;
}

static void feedbackOff()
{
    // A zero amount is what marks feedback as off; there is no separate flag. Unlike
    // postResetFeedbackPage, this leaves the chosen layer and the audio amount as they are.
    post.feedback = post.feedbackZoom = post.feedbackRotate = 0.0f;
    post.feedbackBlur = post.feedbackHue = post.feedbackDisplace = 0.0f;
    post.feedbackDecay = 0.95f;
}

// Opens on a right click in empty window space. NoOpenOverItems keeps it shut over a widget, so a
// right click on a slider does not bring up the page's menu. The pages call this first, ahead of
// their early returns.
static void resetMenu(const char* id, const char* item, void (*reset)())
{
    if (ImGui::BeginPopupContextWindow(id, ImGuiPopupFlags_MouseButtonRight | ImGuiPopupFlags_NoOpenOverItems)) {
        if (ImGui::MenuItem(item)) {
            // The undo state is saved before the reset runs, so that it holds the old values.
            pushUndoStateImmediate();
            reset();
        }
        ImGui::EndPopup();
    }
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

static void colourButton(const char* id, float* r, float* g, float* b)
{
    // ColorEdit3 needs three floats in a row, while the record keeps the channels as separate
    // fields. They are copied in, and written back just when the user changed something.
    float col[3] = {*r, *g, *b};
    if (ImGui::ColorEdit3(
            id, col, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_PickerHueBar)) {
        *r = col[0];
        *g = col[1];
        *b = col[2];
    }
}

static void drawPostPage()
{
    resetMenu("##post_ctx", "Reset Post FX to defaults", postResetPostPage);

    title(ICON_DROPLET " COLOR", true);
    static const PostSliderRow COLOR[] = {
        {"BRIGHT", &PostParams::brightness, 0, 2, nullptr, nullptr},
        {"CONTRAST", &PostParams::contrast, 0, 3, nullptr, nullptr},
        {"SATURATE", &PostParams::saturation, 0, 3, nullptr, nullptr},
        {"TEMP", &PostParams::temperature, -1, 1, nullptr, nullptr},
        {"HUE", &PostParams::hueShift, -0.5f, 0.5f, nullptr, nullptr},
    };
    // Rows without a format or tooltip pass null, and slider() then shows two decimals and no tip.
    sliderTable(COLOR, IM_ARRAYSIZE(COLOR));

    title(ICON_ZONES " ZONE TINTING");
    // The ## suffix keeps this id apart from the STRENGTH slider of the halftone section.
    slider("STRENGTH##zt", &post.zoneTintStrength, 0, 1, nullptr, "Master wet/dry mix -- 0=off, 1=full zone tint");
    // At zero strength the other tint controls are left out. Their values stay in the record and
    // return with the strength.
    if (post.zoneTintStrength > 0.001f) {
        slider("SHARPNESS##zt", &post.zoneTintSharpness, 0, 1, nullptr,
               "0=smooth bilinear gradient across frame\n1=hard 2x2 grid boundary");
        static const char* const MODES[4] = {"Mix", "Multiply", "Screen", "Overlay"};
        ImGui::SetNextItemWidth(-1.0f);
        // A stored mode outside 0..3 is shown as Mix but not corrected: a 7 stays 7 until the user
        // picks an entry.
        int mode = (post.zoneTintMode >= 0 && post.zoneTintMode < 4) ? post.zoneTintMode : 0;
        if (ImGui::Combo("MODE##zt", &mode, MODES, 4))
            post.zoneTintMode = mode;
        tip("How zone tint composites with scene\nMix=blend, Multiply=darken/saturate, "
            "Screen=lighten, Overlay=contrast");
        ImGui::Spacing();
        // SameLine takes an x relative to the window, so half the available width is added to the
        // cursor's x: 8 plus half of 240 puts the right swatches at 128. Measured at the start of
        // a line, before a swatch moves the cursor.
        const float half = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x * 0.5f;
        ImGui::TextColored(ImVec4(1, 1, 1, 0.4f), "%s", "TL                         TR");
        colourButton("##ztTL", &post.zoneTintTLr, &post.zoneTintTLg, &post.zoneTintTLb);
        ImGui::SameLine(half);
        colourButton("##ztTR", &post.zoneTintTRr, &post.zoneTintTRg, &post.zoneTintTRb);
        ImGui::TextColored(ImVec4(1, 1, 1, 0.4f), "%s", "BL                         BR");
        colourButton("##ztBL", &post.zoneTintBLr, &post.zoneTintBLg, &post.zoneTintBLb);
        ImGui::SameLine(half);
        colourButton("##ztBR", &post.zoneTintBRr, &post.zoneTintBRg, &post.zoneTintBRb);
    }

    title(ICON_EFFECTS " EFFECTS");
    static const PostSliderRow EFFECTS[] = {
        {"VIGNETTE", &PostParams::vignette, 0, 3, nullptr, nullptr},
        {"GLOW", &PostParams::glow, 0, 10, nullptr, nullptr},
        {"CHROMA", &PostParams::chromaAb, 0, 50, nullptr, nullptr},
        {"SHARPEN", &PostParams::sharpen, 0, 20, nullptr, nullptr},
        {"GRAIN", &PostParams::grain, 0, 5, nullptr, nullptr},
        {"BLUR", &PostParams::blur, 0, 1, nullptr, "Gaussian disc blur (soft focus)"},
        {"HIGHPASS", &PostParams::highpass, 0, 1, nullptr, "Edge enhancement filter"},
    };
    sliderTable(EFFECTS, IM_ARRAYSIZE(EFFECTS));

    title(ICON_FILM " STYLIZE");
    static const PostSliderRow STYLIZE[] = {
        {"SCANLINES", &PostParams::scanlines, 0, 5, nullptr, nullptr},
        {"PIXELATE", &PostParams::pixelate, 0, 1, nullptr, nullptr},
        {"POSTERIZE", &PostParams::posterize, 0, 1, nullptr, nullptr},
        {"GLITCH", &PostParams::glitch, 0, 1, nullptr, nullptr},
        {"INVERT", &PostParams::invert, 0, 1, nullptr, nullptr},
        {"VHS JITTER", &PostParams::vhsJitter, 0, 1, nullptr, "Horizontal scanline jitter (VHS tracking)"},
        {"VHS BLEED", &PostParams::vhsBleed, 0, 1, nullptr, "Chroma channel bleeding (VHS color shift)"},
    };
    sliderTable(STYLIZE, IM_ARRAYSIZE(STYLIZE));

    title(ICON_CIRCLE " HALFTONE");
    slider("STRENGTH##ht", &post.halftone, 0, 1, nullptr,
           "Comic book halftone dot screen.\nUses sin*cos grid thresholded by image luminance.\n"
           "Bright areas = large dots. Dark areas = small dots.\n0 = off. 1 = full halftone "
           "replacement.");
    if (post.halftone > 0.001f) {
        char pitch[16], angle[16];
        // The value is printed here and the finished text handed over as the format, so the slider
        // shows whole numbers. The text holds the value from before this frame's drag.
        snprintf(pitch, sizeof(pitch), "%.0f", post.halftonePitch);
        ImGui::SetNextItemWidth(-1.0f);
        // The range from 4 to 400 spans two powers of ten, so this one uses the logarithmic
        // slider. slider() wraps the linear one, so its width and tooltip steps are repeated here
        // by hand.
        JogSliderLog("PITCH##ht", &post.halftonePitch, 4, 400, pitch, KestaUI::JOG_RESET_DEFAULT);
        tip("PITCH -- dot grid density (dots per screen height).\nLow = coarse comic book. High = "
            "fine newspaper screen.");
        // The field runs from 0 to 1 for a quarter turn, so it is multiplied by 90 for display:
        // 0.5 reads "45 deg".
        snprintf(angle, sizeof(angle), "%.0f deg", post.halftoneAngle * 90.0f);
        slider("ANGLE##ht", &post.halftoneAngle, 0, 1, angle,
               "ANGLE -- rotate the dot screen.\n0 = aligned to axes. 0.5 = 45 degrees (classic "
               "halftone). 1 = 90 degrees.");
    }
}

static void drawFeedbackPage()
{
    // Placed before the early returns below, so the reset menu can also be reached while feedback
    // is off.
    resetMenu("##feedback_ctx", "Reset Feedback to defaults", postResetFeedbackPage);

    // The switch is derived from the amount on every frame. Dragging AMOUNT down to 0 therefore
    // unticks the box and hides the controls on the next frame.
    bool enabled = post.feedback > 0.001f;
    if (ImGui::Checkbox("Enable##fb", &enabled)) {
        if (enabled) {
            feedbackOn();
        } else {
            // Leaves at once, so the sliders are not drawn for a feedback that has just been
            // switched off. Switching on falls through and draws them in the same frame.
            feedbackOff();
            return;
        }
    }
    if (!enabled)
        return;
    ImGui::SameLine();
    // The rest of the page is still drawn with the zeroed values in this frame; the next one finds
    // feedback off and stops after the checkbox.
    if (ImGui::SmallButton("X##fbreset"))
        feedbackOff();
    tip("Reset all feedback to zero");

    static const PostSliderRow ROWS[] = {
        {"AMOUNT", &PostParams::feedback, 0, 1, "%.2f", "Recursive frame mixing"},
        {"DECAY", &PostParams::feedbackDecay, 0.8f, 0.99f, "%.3f", "Trail persistence (higher = longer)"},
        {"ZOOM", &PostParams::feedbackZoom, -0.1f, 0.1f, "%.3f", "Tunnel in (+) / expand out (-)"},
        {"ROTATE", &PostParams::feedbackRotate, -1, 1, "%.2f", "Spiral rotation"},
        {"BLUR", &PostParams::feedbackBlur, 0, 1, "%.2f", "Soft dreamy trails"},
        {"HUE", &PostParams::feedbackHue, -1, 1, "%.2f", "Rainbow color cycling"},
        {"DISPLACE", &PostParams::feedbackDisplace, 0, 1, "%.2f", "Organic liquid warp"},
    };
    // These rows write the same fields that feedbackOn fills, so the starting look is where the
    // user begins to adjust.
    sliderTable(ROWS, IM_ARRAYSIZE(ROWS));

    ImGui::Spacing();
    ImGui::TextColored(GREY, "%s", "MULTI-TAP");
    // Two taps a row, side by side; a panel too narrow for a label and its
    // value in half its width stacks them, so no label is cut.
    const float halfNeeded = ImGui::CalcTextSize("TAP2 Z").x + ImGui::CalcTextSize("-0.100").x + 36.0f;
    // If a label with its value needs 120 pixels, the panel must offer at least 240 for two
    // columns.
    const int columns = ImGui::GetContentRegionAvail().x * 0.5f >= halfNeeded ? 2 : 1;
    // With a count of 1 no column set is opened, so NextColumn does nothing and the sliders stack.
    // The two sets carry different ids, and Columns(1) closes one before the next begins.
    ImGui::Columns(columns, "##fbtaps", false);
    slider("TAP2 Z", &post.fbTap2Zoom, -0.1f, 0.1f, "%.3f", "Second feedback tap zoom");
    ImGui::NextColumn();
    slider("TAP2 R", &post.fbTap2Rotate, -1, 1, "%.2f", "Second feedback tap rotation");
    ImGui::Columns(1);
    ImGui::Columns(columns, "##fbtaps2", false);
    slider("TAP3 Z", &post.fbTap3Zoom, -0.1f, 0.1f, "%.3f", "Third feedback tap zoom");
    ImGui::NextColumn();
    slider("TAP3 R", &post.fbTap3Rotate, -1, 1, "%.2f", "Third feedback tap rotation");
    ImGui::Columns(1);

    ImGui::Spacing();
    ImGui::TextColored(GREY, "%s", "LAYER ISOLATION");
    // Held to at least 1, so layer 0 is on offer even with no layers, and to at most MAX_LAYERS,
    // which bounds the writes to layerLabels.
    const int n = layerCount < 1 ? 1 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount);
    for (int i = 0; i < n; i++)
        snprintf(layerLabels[i], sizeof(layerLabels[i]), "%d", i);
    // Shifts the stored layer by one so that "All" becomes item 0: -1 gives 0, layer 2 gives 3. A
    // layer beyond the current count is previewed as "All", but the field keeps its number.
    int item = post.feedbackLayer + 1;
    const char* preview = item == 0 ? "All" : (item >= 1 && item <= n ? layerLabels[item - 1] : "All");
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##fblayer", preview)) {
        if (ImGui::Selectable("All", item == 0))
            post.feedbackLayer = -1;
        // Writes the plain layer index, without the shift used for item.
        for (int i = 0; i < n; i++)
            if (ImGui::Selectable(layerLabels[i], item == i + 1))
                post.feedbackLayer = i;
        ImGui::EndCombo();
    }
    tip("Layers above this render clean (no feedback)");
}

static void drawWarpPage()
{
    resetMenu("##warp_ctx", "Reset Warp to defaults", postResetWarpPage);

    // Rows whose range starts at -1 work in both directions, with 0 as the neutral middle; the
    // others start at their off value.
    static const PostSliderRow DISTORT[] = {
        {"GLASS", &PostParams::glassWarp, 0, 1, nullptr, "Wavy glass distortion"},
        {"RIPPLE", &PostParams::ripple, 0, 1, nullptr, "Concentric wave distortion"},
        {"RADIAL", &PostParams::radialBlur, 0, 10, nullptr, "Motion blur from center (god rays)"},
        {"BARREL", &PostParams::barrel, -1, 1, nullptr, "Fisheye (+) / Pincushion (-)"},
        {"SPHERE", &PostParams::sphere, -1, 1, nullptr, "Poincare disk (+) / Inverse hyperbolic (-)"},
        {"CURL", &PostParams::postCurl, 0, 1, nullptr, "Swirling vortex distortion"},
        {"CHAOS", &PostParams::postChaos, 0, 1, nullptr, "Random noise displacement"},
    };
    sliderTable(DISTORT, IM_ARRAYSIZE(DISTORT));

    title("STABLE FLUIDS");
    slider("FLUID", &post.fluidMix, 0, 3, nullptr, "Fluid simulation warp strength");
    // The remaining fluid controls appear once the mix is above zero; hidden ones keep their
    // values.
    if (post.fluidMix > 0.001f) {
        static const PostSliderRow FLUID[] = {
            {"FORCE", &PostParams::fluidForce, 0, 2, "%.2f", "Force injection intensity"},
            {"DISSIPATE", &PostParams::fluidDissipation, 0.9f, 1, "%.3f",
             "Velocity persistence (1.0=none, 0.95=fast decay)"},
            {"VORTICITY", &PostParams::fluidVorticity, 0, 1, "%.2f", "Amplify rotational structures"},
        };
        sliderTable(FLUID, IM_ARRAYSIZE(FLUID));
        static const char* const MODES[4] = {"Vortex", "Radial", "Rain", "Turbulence"};
        // The remainder of a negative number is negative in C++, so 4 is added and the remainder
        // taken again: -1 becomes 3 (Turbulence), 5 becomes 1 (Radial). The stored value changes
        // only when an entry is picked.
        const int shown = ((post.fluidForceMode % 4) + 4) % 4;
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##fluidmode", MODES[shown], ImGuiComboFlags_NoArrowButton)) {
            for (int i = 0; i < 4; i++)
                if (ImGui::Selectable(MODES[i], i == shown))
                    post.fluidForceMode = i;
            ImGui::EndCombo();
        }
        tip("Force injection pattern");
        slider("AUDIO FORCE", &post.fluidAudioForce, 0, 2, nullptr, "Audio-reactive force boost (bass + beat)");
    }

    title("SYMMETRY");
    // The format hides the fraction, but the field is still a float and may hold one.
    slider("KALEID", &post.kaleidoscope, 0, 64, "%.0f", "Mirror segments (0=off)");
    ImGui::Columns(2, "##mirrors", false);
    // The mirrors are stored as floats, and anything over 0.5 shows as ticked. A click writes
    // exactly 0 or 1; a value in between is otherwise left alone.
    bool mx = post.mirrorX > 0.5f, my = post.mirrorY > 0.5f;
    if (ImGui::Checkbox("Mirror X", &mx))
        post.mirrorX = mx ? 1.0f : 0.0f;
    ImGui::NextColumn();
    if (ImGui::Checkbox("Mirror Y", &my))
        post.mirrorY = my ? 1.0f : 0.0f;
    // Ends the two columns, so that the separator and the audio sliders get the full width again.
    ImGui::Columns(1);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextColored(AMBER, "%s", "AUDIO MODS");
    tip("Modulate effects by audio bands");
    ImGui::Spacing();
    static const PostSliderRow AUDIO[] = {
        {"CHROMA (Mid)", &PostParams::audioChromaAb, 0, 1, nullptr, "Chromatic aberration pulses with mid frequencies"},
        {"GLOW (RMS)", &PostParams::audioGlow, 0, 1, nullptr, "Bloom intensity follows overall volume"},
        {"GRAIN (High)", &PostParams::audioGrain, 0, 1, nullptr, "Film grain driven by high frequency energy"},
        {"GLITCH (Beat)", &PostParams::audioGlitch, 0, 1, nullptr, "Glitch triggers on detected beats"},
        {"HUE (Mid)", &PostParams::audioHueShift, 0, 1, nullptr, "Hue rotation driven by mid frequencies"},
        {"FEEDBACK (Bass)", &PostParams::audioFeedback, 0, 1, nullptr, "Feedback intensity follows bass energy"},
        {"RADIAL (RMS)", &PostParams::audioRadialBlur, 0, 1, nullptr, "Radial blur intensity follows overall volume"},
    };
    // Drawn whatever the state of the controls above; a slider here can be set while the effect it
    // modulates is at 0.
    sliderTable(AUDIO, IM_ARRAYSIZE(AUDIO));
}

// ---------------------------------------------------------------------------
// Panel
// ---------------------------------------------------------------------------

void DrawPostFXPanel()
{
    // Jog sliders put this number in their paths, and -1 is not a layer index, so the ones here
    // are not tied to a layer. It has to be set before a page is drawn. It stays at -1 on return,
    // so code drawing layer sliders afterwards must set it itself.
    g_currentLayer = -1;
    ImGui::TextColored(AMBER, "%s", ICON_SLIDERS " POST PROCESSING");
    // The lock shows just a padlock here; the sliders below stay editable.
    if (g_lockPostFX) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.0f, 1.0f), "%s", ICON_LOCK);
        tip("Post FX Locked - preset load and morph will not change these settings.\n"
            "Toggle in Preferences.");
    }

    // The horizontal spacing of 2 is the same 2.0f that the fit test below adds, so the two have
    // to change together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 4));
    static const char* const PAGES[3] = {ICON_PALETTE_POST " Post", ICON_FEEDBACK " Feedback", ICON_WARP " Warp"};
    static const float WIDTHS[3] = {60.0f, 80.0f, 60.0f};
    // The test takes the previous button's right edge relative to the window, then adds the gap
    // and the next width. With a left margin of 8 and a content edge at 200, Feedback ends at 150
    // and fits, while Warp would end at 212 and wraps.
    for (int i = 0; i < 3; i++) {
        // On a narrow window the buttons that do not fit go to the next line.
        if (i > 0 && ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 2.0f + WIDTHS[i] <=
                         ImGui::GetWindowContentRegionMax().x)
            ImGui::SameLine();
        // The colour is chosen before the click is known, so the highlight moves one frame after
        // the page does.
        ImGui::PushStyleColor(ImGuiCol_Button, postFxTab == i ? ImVec4(AMBER.x, AMBER.y, AMBER.z, 0.4f)
                                                              : ImVec4(0.1f, 0.1f, 0.15f, 1.0f));
        if (ImGui::Button(PAGES[i], ImVec2(WIDTHS[i], 0)))
            postFxTab = i;
        ImGui::PopStyleColor();
    }
    // Popped before a page is drawn, so the pages use the normal spacing.
    ImGui::PopStyleVar();
    ImGui::Separator();

    // Read after the buttons, so a click changes the page in the same frame. The default branch
    // serves page 0 and any value out of range.
    switch (postFxTab) {
    case 1: drawFeedbackPage(); break;
    case 2: drawWarpPage(); break;
    default: drawPostPage(); break;
    }
}
