#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>

struct vnt_desktop_module;

namespace pf {
namespace desktop {

// The desktop module (GTK, WebKit, GStreamer), loaded on first use where a
// display exists; null where the headless stand-ins serve. The first call decides
// and logs which, once. Host's thread only: the module starts GTK on it.
vnt_desktop_module const* module();

// Whether module() has a module, or would look for one (a display is named and
// the module file exists). Any thread; never loads.
bool mayLoad();

// Runs the module's due work without blocking; nothing before it is loaded or
// while the host runs the main loop itself. Called by vnt::Application::update.
void iterate();

// The host runs the default GLib main context on its thread: iterate() leaves it.
void setHostRunsMainLoop(bool hostRuns);

// Where the module is looked for; empty restores the default, beside the library.
// Takes effect for a decision not yet made.
void setModulePath(std::string const& path);

// Runs game code that the module calls from inside the toolkit (listeners of
// views, players and fields): an exception must not unwind through the toolkit's
// C frames. The first one is kept and rethrown by iterate() once the module has
// returned; later ones before that are logged and dropped. Host's thread.
void shield(std::function<void()> const& fn);

// Runs `fn` on the host's thread, in the next update pass.
void onHostThread(std::function<void()> const& fn);

// The primary monitor's rectangle on the desktop in pixels, as read when the module
// loaded and again by the first update after the display server reported a change
// of the monitors; false when no module is loaded. Any thread.
bool screenArea(int& x, int& y, int& width, int& height);

// The primary monitor's pixels per inch as the display server reports them (its
// physical size, else the X server's resolution), read with the screen area; false
// when no module is loaded or nothing reports one. Any thread.
bool screenDensity(int& ppi);

// Runs `hook` in every update once the module is loaded, before the module's due
// work, also while the host runs the main loop itself. Host's thread; a hook stays
// for the process.
void addFrameHook(void (*hook)());

}  // namespace desktop
}  // namespace pf
