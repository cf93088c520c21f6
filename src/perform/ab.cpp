// A/B compare: two captured scenes, switched at once with F7.
#include "perform/ab.h"

#include "perform/morph.h"
#include "state/undo.h"

// Keeps two scenes and swaps the live one between them: the first toggle stores A, the second
// stores B, and later ones recapture the side being left before applying the other.
ABState g_ab;

void abToggle()
{
    if (!g_ab.hasA) {
        snapshotMorphSource(g_ab.a);
        g_ab.hasA = true;
        g_ab.active = 'A';
        return;
    }
    if (!g_ab.hasB && g_ab.active == 'A') {
        snapshotMorphSource(g_ab.b);
        g_ab.hasB = true;
        g_ab.active = 'B';
        return;
    }
    // The two capturing toggles return earlier, so only a real swap adds an undo entry.
    pushUndoStateImmediate();
    if (g_ab.active == 'A') {
        snapshotMorphSource(g_ab.a);
        morphApplyScene(g_ab.b);
        g_ab.active = 'B';
    } else {
        snapshotMorphSource(g_ab.b);
        morphApplyScene(g_ab.a);
        g_ab.active = 'A';
    }
}

void abClear()
{
    g_ab.hasA = false;
    g_ab.hasB = false;
    g_ab.active = 'A';
}
