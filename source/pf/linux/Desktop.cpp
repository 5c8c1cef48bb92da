/*
 * Decides once per process whether windows can be shown, by loading the desktop module, and
 * otherwise stays headless. module() makes that decision on first use, while mayLoad() only
 * estimates it. iterate() is the host thread's regular step: it refreshes the monitor data, runs
 * the frame hooks, lets the module dispatch events and rethrows what shield() caught. Other
 * threads learn of the outcome through s_state and read the monitor from a copy behind its own
 * lock.
 */
#include "source/pf/Desktop.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "source/pf/linux/desktop/DesktopModule.h"

namespace pf {
namespace desktop {

namespace {

char const* const TAG = "Desktop";

// Leaves UNDECIDED once, for LOADED or HEADLESS, and never changes again.
enum State { UNDECIDED, LOADED, HEADLESS };

std::mutex s_mutex;
std::string s_modulePath;                    // guarded by s_mutex; empty: beside the library
std::atomic<int> s_state{UNDECIDED};
std::atomic<bool> s_hostRunsMainLoop{false};
vnt_desktop_module const* s_module = nullptr;  // set once, before s_state becomes LOADED

std::mutex s_screenMutex;
vnt_desktop_screen s_screen = {0, 0, 0, 0, 0};  // guarded by s_screenMutex
unsigned long s_screenChanges = 0;              // host's thread only: the module's count when last read

std::vector<void (*)()> s_frameHooks;  // host's thread only
std::exception_ptr s_kept;               // host's thread only; see shield()

void rethrowKept() {
  if (!s_kept) return;
  std::exception_ptr kept;
  // Emptied before the throw, so the same exception does not leave twice and a new one can be
  // kept.
  kept.swap(s_kept);
  std::rethrow_exception(kept);
}

// Reads the monitor through the module (host's thread) for readers on any thread.
void readScreen(vnt_desktop_module const* module) {
  // The count is taken before the data: a change that comes in between leaves the counts
  // different, and the next iterate() reads again.
  s_screenChanges = module->screen_changes();
  vnt_desktop_screen screen = {0, 0, 0, 0, 0};
  module->screen_read(&screen);
  std::lock_guard<std::mutex> lock(s_screenMutex);
  s_screen = screen;
}

// A variable that is set but empty counts as no display.
bool displayNamed() {
  char const* const x11 = std::getenv("DISPLAY");
  char const* const wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The module file in the folder of the library's own file: the folder of the path
// the library was loaded by, with its links resolved (the Lua module is a link to
// the library from another folder).
std::string besideThisLibrary() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&besideThisLibrary), &info) || !info.dli_fname) return VNT_DESKTOP_MODULE_FILE;
  // realpath() allocates the result, hence the free(); on failure it gives null and the unresolved
  // path is used.
  char* const resolved = realpath(info.dli_fname, nullptr);
  std::string const self = resolved ? resolved : info.dli_fname;
  std::free(resolved);
  size_t const slash = self.rfind('/');
  // The slash is kept: "/opt/a/lib.so" gives "/opt/a/" plus the module's file name.
  return slash == std::string::npos ? std::string(VNT_DESKTOP_MODULE_FILE)
                                    : self.substr(0, slash + 1) + VNT_DESKTOP_MODULE_FILE;
}

std::string modulePath() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_modulePath.empty() ? besideThisLibrary() : s_modulePath;
}

// Returns null for headless, whatever the reason. The display is tested before dlopen(), so a
// process without one never loads the module.
vnt_desktop_module const* decide() {
  if (!VNT_DESKTOP_MODULE_BUILT) {
    LANG_LOG(TAG, lang::log::PRIORITY_INFO, "Headless: built without the desktop module");
    return nullptr;
  }
  if (!displayNamed()) {
    LANG_LOG(TAG, lang::log::PRIORITY_INFO, "Headless: no display");
    return nullptr;
  }
  std::string const path = modulePath();
  // Kept loaded for the process: GTK cannot be unloaded.
  void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // RTLD_NOW makes unresolved functions fail here instead of at a later call.
  if (!handle) {
    // Read once into a variable, since a second dlerror() call would return null.
    char const* const error = dlerror();
    LANG_LOG(TAG, lang::log::PRIORITY_INFO, "Headless: no desktop module (%s)", error ? error : path.c_str());
    return nullptr;
  }
  auto const open = reinterpret_cast<vnt_desktop_open_fn>(dlsym(handle, VNT_DESKTOP_ENTRY));
  vnt_desktop_module const* const candidate = open ? open() : nullptr;
  // The version must match before start() is called through the table, whose layout it describes.
  if (!candidate || candidate->version != VNT_DESKTOP_INTERFACE_VERSION) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Headless: %s is not a desktop module of this library", path.c_str());
    return nullptr;
  }
  char note[256] = {0};
  if (!candidate->start(note, sizeof note)) {
    LANG_LOG(TAG, lang::log::PRIORITY_INFO, "Headless: %s", note);
    return nullptr;
  }
  if (note[0]) LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Desktop module: %s", note);
  LANG_LOG(TAG, lang::log::PRIORITY_INFO, "Desktop: windows shown through %s", path.c_str());
  // Done before module() publishes LOADED, so a thread that sees that state finds the monitor
  // already read.
  readScreen(candidate);
  return candidate;
}

}  // namespace

// The first caller decides while others wait on the lock; later calls take only the atomic read.
// The acquire load pairs with the release store below, which makes s_module visible along with
// LOADED.
vnt_desktop_module const* module() {
  int const state = s_state.load(std::memory_order_acquire);
  if (state != UNDECIDED) return state == LOADED ? s_module : nullptr;
  static std::mutex deciding;
  std::lock_guard<std::mutex> lock(deciding);
  if (s_state.load(std::memory_order_acquire) == UNDECIDED) {
    s_module = decide();
    s_state.store(s_module ? LOADED : HEADLESS, std::memory_order_release);
  }
  return s_module;
}

// Before the decision, true is only a likelihood: a readable file may still fail to load or start.
bool mayLoad() {
  int const state = s_state.load(std::memory_order_acquire);
  if (state != UNDECIDED) return state == LOADED;
  return VNT_DESKTOP_MODULE_BUILT && displayNamed() && access(modulePath().c_str(), R_OK) == 0;
}

void iterate() {
  if (s_state.load(std::memory_order_acquire) != LOADED) return;
  // Changes are counted as the module dispatches the display server's events.
  if (s_module->screen_changes() != s_screenChanges) readScreen(s_module);
  // Indexed because a hook may add another, which can reallocate the vector; the new one runs in
  // this same pass.
  for (size_t i = 0; i < s_frameHooks.size(); ++i) s_frameHooks[i]();
  // Skipped when the host runs the main loop, which then dispatches the events itself.
  if (!s_hostRunsMainLoop.load(std::memory_order_relaxed)) s_module->iterate();
  rethrowKept();
}

// Keeps exceptions from unwinding through the module's callers. The first one waits for the end of
// iterate(); later ones are logged and dropped until then. s_kept has no lock, so call this on the
// host's thread.
void shield(std::function<void()> const& fn) {
  try {
    fn();
  } catch (...) {
    if (!s_kept) {
      s_kept = std::current_exception();
      return;
    }
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR,
             "An exception of a desktop callback was dropped: an earlier one waits to leave update");
  }
}

void setHostRunsMainLoop(bool hostRuns) { s_hostRunsMainLoop.store(hostRuns, std::memory_order_relaxed); }

// Has an effect only before module() decides; an empty path selects the library's own folder.
void setModulePath(std::string const& path) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_modulePath = path;
}

void onHostThread(std::function<void()> const& fn) { lang::event::post(lang::event::RUN, lang::event::RunFunction(fn)); }

bool screenArea(int& x, int& y, int& width, int& height) {
  if (s_state.load(std::memory_order_acquire) != LOADED) return false;
  std::lock_guard<std::mutex> lock(s_screenMutex);
  x = s_screen.x;
  y = s_screen.y;
  width = s_screen.width;
  height = s_screen.height;
  // The outputs are written even when an empty area makes this false, but stay untouched when no
  // module is loaded.
  return width > 0 && height > 0;
}

bool screenDensity(int& ppi) {
  if (s_state.load(std::memory_order_acquire) != LOADED) return false;
  std::lock_guard<std::mutex> lock(s_screenMutex);
  if (s_screen.ppi <= 0) return false;
  ppi = s_screen.ppi;
  return true;
}

void addFrameHook(void (*hook)()) {
  // Null is dropped because iterate() calls hooks untested; a hook added twice runs twice.
  if (hook) s_frameHooks.push_back(hook);
}

}  // namespace desktop
}  // namespace pf
