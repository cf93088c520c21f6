// Contents of the post-effects window: the Post, Feedback and Warp pages.
#pragma once

void DrawPostFXPanel();

// The page shown: 0 Post, 1 Feedback, 2 Warp (kept for the run).
extern int postFxTab;

// The three page resets of the right-click menus (no undo snapshot; the
// menu pushes one first).
void postResetPostPage();
void postResetFeedbackPage();
void postResetWarpPage();
