#pragma once

// Inside the desktop module: forgets what the idle frame kept (DesktopModule.cpp).
// Every function of the module that touches GTK calls it first.
void vntDesktopTouched();
