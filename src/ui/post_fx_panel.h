// Contents of the post-effects window.
#pragma once

void DrawPostFXPanel();
