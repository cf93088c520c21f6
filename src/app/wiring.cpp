// The map of who tells whom. An include points down only (platform, json,
// compat; core; state; input and engines; render; scene; perform; library;
// ui; app): where a lower layer must call a higher one, it offers a hook and
// the hook is registered here, and nowhere else. Read top to bottom: the
// layer that calls, then what it is given.
//
// Not here: test seams that only tests set (the toast sink, the thumbnail
// frame reader, the shortcuts' scene writer, the clocks of the shortcuts,
// morph, undo, toasts, screenshots and recorder), the scene clock (an option
// of appMain), and the splash's shader-build progress (g_shaderProgressFn),
// which start-up sets around the first build only (appMain).
#include "app/wiring.h"

#include "app/frame_loop.h"
#include "app/shortcuts.h"
#include "app/splash.h"
#include "engines/engine_modules.h"
#include "input/midi.h"
#include "input/video.h"
#include "library/browser.h"
#include "library/packs.h"
#include "library/thumbnails.h"
#include "perform/timeline.h"
#include "render/build_host.h"
#include "render/code_layer_services.h"
#include "render/program_cache.h"
#include "render/shaders.h"
#include "render/sim_passes.h"
#include "render/warmup.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/engine_table.h"
#include "state/layer_defaults.h"
#include "state/ubo.h"
#include "ui/jog_slider.h"
#include "ui/menu_bar.h"
#include "ui/panels.h"

void appRegisterModules()
{
    // state -> engines: the engine table's rows (a layer type's init, fresh
    // record, reset, release, media load and frame steps).
    engineModulesRegister();

    // state -> input, render: what frees a layer's video decoder and its
    // creature targets when the layer record resets or releases it.
    layerDefaultsSetVideoReleaseHook(videoClose);
    layerDefaultsSetCreatureReleaseHook(simReleaseCreature);

    // state -> input: the layer block's aspect slot of a video layer.
    uboSetVideoAspectHook(videoLayerAspect);

    // state -> app: what the dances and the control slots hear and read each
    // frame (audio bands, tempo, timeline, video luminance).
    danceSetAudioHook(frameDanceAudio);
    controlSlotsSetInputsHook(frameControlSlotInputs);

    // state -> ui: a new control slot shows the control panel.
    controlSlotsSetAddedHook([] { g_showControlPanel = true; });

    // engines -> render: the code layer's program cache, compile worker and
    // main target.
    renderRegisterCodeLayerServices();

    // render -> render: the compile worker builds its jobs in the build host
    // first (a child process, once the file layout names its program),
    // several at once where the cores and the memory allow; an idle child
    // ends when memory is short.
    compileWorkerSetOutsideBuild(buildHostBuild, buildHostMayStartAnother, buildHostIdle);

    // render -> scene: the scenes whose specialised programs the start-up
    // warms after the default one (the factory presets).
    programCacheSetWarmUpScenes(factoryPresetToSnapshot, FACTORY_PRESET_COUNT);

    // render -> app: each warm-up draw repaints the splash (while it shows).
    warmupSetStepHook([](const char* message, SDL_Window* w) { SplashStep(message, w, nullptr); });

    // input -> perform: MIDI's Play/Pause, Stop, Rewind and Fast Forward drive
    // the timeline.
    midiSetTransportHook(tlMidiTransport);

    // input -> ui: a MIDI binding learned on a slider finds the field the
    // slider last drew (before the fixed vocabulary answers).
    midiSetParamResolver(KestaUI::jogResolveDrawnParam);

    // input, scene -> library: a thumbnail run that borrowed the live scene
    // gives it back before a MIDI message applies or a save reads it; a
    // saved preset asks for its thumbnail, and a renamed one takes it along.
    midiSetInputHook(thumbEndRunOnMidi);
    presetsSetBeforeSaveHook(thumbEndRunBeforeSave);
    presetsSetSavedHook(thumbPresetSaved);
    presetsSetRenamedHook(thumbPresetRenamed);

    // library -> library: the browser's shown pack follows a pack renamed or
    // deleted in the pack store.
    packsSetRenamedHook(libraryPackRenamed);

    // ui -> app: the File menu does what the Ctrl shortcuts do.
    menuSetFileHooks(shortcutsNewScene, shortcutsOpenPreset, shortcutsQuickSave, shortcutsSaveAs);
}
