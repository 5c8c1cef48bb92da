#pragma once

// Inside the desktop module: forgets what the idle frame kept (DesktopModule.cpp).
// Every function of the module that touches GTK calls it first.
void vntDesktopTouched();

// Keeps the shown ad windows over the game's windows (DesktopAds.cpp); run by
// the module's iterate. True when it spoke to the display server.
bool vntDesktopArrangeAds();
