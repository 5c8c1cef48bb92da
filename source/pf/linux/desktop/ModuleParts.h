#pragma once

// What the desktop module's files share; the library sees only the table of
// DesktopModule.h.

#include "DesktopModule.h"

namespace desktopmodule {

// Forgets what the idle frame kept (DesktopModule.cpp). Every function of the
// module that touches GTK calls it first.
void touched();

// The ad placeholders and the screen they are placed on (DesktopAds.cpp): the
// table's ad_* and screen_* entries.
void* adNew(vnt_desktop_ad_events const* events);
void adFree(void* view);
void adPlace(void* view, int x, int y, int width, int height);
void adSetVisible(void* view, int visible);
void adSetOpacity(void* view, double opacity);
void adSetText(void* view, char const* text, int size);
void adSetButton(void* view, char const* title, int size, int x, int y, int width, int height);
void screenRead(vnt_desktop_screen* screen);
unsigned long screenChanges();

// Counts the display server's changes of the monitors from now on; run once GTK
// has opened the display.
void watchScreen();

// Keeps the shown ad windows over the game's windows; run by the module's
// iterate. True when it spoke to the display server.
bool arrangeAds();

}  // namespace desktopmodule
