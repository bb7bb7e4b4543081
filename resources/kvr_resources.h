// The program's resources: strings, the menu, the dialog templates, the icons
// and the help cursor. Registered once at start-up, before the window class.
#pragma once

void RegisterKvrResources();
