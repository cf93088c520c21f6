// Contents of the preferences window.
#pragma once

void DrawPreferencesPanel();
