// The ad placeholders of the desktop module, and the screen they are placed on.
// Everything here runs on the host's thread.

#include <gtk/gtk.h>
#include <unistd.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "ModuleParts.h"

namespace {

// The placeholder's face is drawn here: its text in this family (the desktop's
// sans-serif face where it is not installed), the button's title in the desktop's
// bold face.
char const* const TEXT_FAMILY = "Helvetica";
char const* const TITLE_FAMILY = "Sans Bold";

struct AdView {
  vnt_desktop_ad_events events;
  GtkWidget* window;
  GtkWidget* area;
  std::string text;
  int textSize;
  // The button, drawn on the view: exactly the rectangle asked for, whatever the
  // theme would make of a GTK button.
  bool hasButton;
  std::string title;
  int titleSize;
  GdkRectangle button;
  bool buttonDown;  // pressed inside the button and not yet released
  bool wanted;      // shown by the library; on the screen unless the game's windows are away
};

// The views that exist, for arrangeAds.
std::vector<AdView*> s_views;
gint64 s_nextArrange = 0;  // monotonic microseconds
bool s_gameAway = false;   // the game's windows are all unmapped or iconified

// Draws `text` in white (red when `pressed`) centred across `width` with its middle
// at `middle`.
void drawLine(GtkWidget* widget, cairo_t* cr, std::string const& text, char const* family, int size, double left,
              double width, double middle, bool pressed) {
  PangoLayout* const layout = gtk_widget_create_pango_layout(widget, text.c_str());
  PangoFontDescription* const font = pango_font_description_from_string(family);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, static_cast<int>(width) * PANGO_SCALE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  int textWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  cairo_set_source_rgb(cr, 1, pressed ? 0 : 1, pressed ? 0 : 1);
  cairo_move_to(cr, left, middle - textHeight * 0.5);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

gboolean onAdDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  AdView* const self = static_cast<AdView*>(data);
  int const width = gtk_widget_get_allocated_width(widget);
  int const height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (!self->text.empty() && self->textSize > 0) {
    drawLine(widget, cr, self->text, TEXT_FAMILY, self->textSize, 0, width, height * 0.5, false);
  }
  if (self->hasButton && self->titleSize > 0) {
    // Pressed, the title turns red and a little smaller.
    int const size = self->buttonDown && self->titleSize > 2 ? self->titleSize - 2 : self->titleSize;
    GdkRectangle const& b = self->button;
    drawLine(widget, cr, self->title, TITLE_FAMILY, size, b.x, b.width, b.y + b.height * 0.5, self->buttonDown);
  }
  return TRUE;
}

bool inButton(AdView const* self, double x, double y) {
  GdkRectangle const& b = self->button;
  return self->hasButton && x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

gboolean onAdButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  AdView* const self = static_cast<AdView*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !inButton(self, event->x, event->y)) return FALSE;
  self->buttonDown = true;
  gtk_widget_queue_draw(widget);
  return TRUE;
}

// A click: pressed and released inside the button.
gboolean onAdButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  AdView* const self = static_cast<AdView*>(data);
  if (event->button != 1 || !self->buttonDown) return FALSE;
  self->buttonDown = false;
  gtk_widget_queue_draw(widget);
  if (inButton(self, event->x, event->y) && self->events.pressed) self->events.pressed(self->events.user);
  return TRUE;
}

#ifdef GDK_WINDOWING_X11
// Whether the top-level window `window` (or, under a window manager's frame, its
// child) is one of the game's: this process's by its _NET_WM_PID, and not one of
// GDK's (the module's windows, and the hidden leader GDK makes).
bool ofTheGame(GdkDisplay* display, Display* x, Window window, Atom pidAtom, int depth) {
  if (gdk_x11_window_lookup_for_display(display, window)) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool mine = false;
  if (XGetWindowProperty(x, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    mine = format == 32 && count == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
    XFree(data);
    return mine;
  }
  if (data) XFree(data);
  if (depth == 0) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(x, window, &root, &parent, &children, &n)) return false;
  for (unsigned int i = 0; i < n && !mine; ++i) mine = ofTheGame(display, x, children[i], pidAtom, depth - 1);
  if (children) XFree(children);
  return mine;
}

// The root's child that holds `window` (the window itself, or its frame).
Window topOf(Display* x, Window window) {
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &n)) return window;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

// What the passes know of a top-level window (a child of the root). A window is
// looked at when it appears; one that is not the game's is looked at once more in
// a later pass, as its process may be named, or its client put in its frame, just
// after it is made. Kept while the passes run, a tenth of a second apart: an id
// stays with its window that long.
enum Seen { UNSEEN, OTHERS_ONCE, OTHERS, GAMES };
std::unordered_map<Window, Seen> s_seen;  // the root's children in the last pass
// Looks at new windows in one pass, topmost first: a pass makes a few round trips
// whatever the desktop holds; a crowd of new windows is looked at over some passes.
int const LOOKS_PER_PASS = 16;
#endif

unsigned long s_screenChanges = 0;

void onScreenChanged(GdkScreen*, gpointer) { ++s_screenChanges; }
void onMonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer) { ++s_screenChanges; }

// The primary monitor, else the first one; null without a display or monitor.
GdkMonitor* mainMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

int screenPPI(GdkDisplay* display, GdkMonitor* monitor) {
  if (!display) return 0;
  // The monitor's physical size.
  if (monitor) {
    GdkRectangle area = {0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &area);
    int const millimetres = gdk_monitor_get_width_mm(monitor);
    if (millimetres > 0 && area.width > 0)
      return static_cast<int>(std::lround(area.width * gdk_monitor_get_scale_factor(monitor) * 25.4 / millimetres));
  }
#ifdef GDK_WINDOWING_X11
  // The X server's resolution: its screen's size in pixels and in millimetres.
  if (GDK_IS_X11_DISPLAY(display)) {
    Display* const x = gdk_x11_display_get_xdisplay(display);
    int const screen = DefaultScreen(x);
    int const millimetres = DisplayWidthMM(x, screen);
    if (millimetres > 0) return static_cast<int>(std::lround(DisplayWidth(x, screen) * 25.4 / millimetres));
  }
#endif
  return 0;
}

}  // namespace

namespace desktopmodule {

void* adNew(vnt_desktop_ad_events const* events) {
  touched();
  AdView* const self = new AdView();
  self->events = *events;
  // A pop-up window: placed exactly where asked, over the game, even partly off
  // the screen while it slides, and never moved or decorated by a window manager.
  self->window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_set_name(self->window, "vnt-ad");
  gtk_window_set_default_size(GTK_WINDOW(self->window), 1, 1);
  self->area = gtk_drawing_area_new();
  gtk_widget_add_events(self->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(self->area, "draw", G_CALLBACK(onAdDraw), self);
  g_signal_connect(self->area, "button-press-event", G_CALLBACK(onAdButtonPress), self);
  g_signal_connect(self->area, "button-release-event", G_CALLBACK(onAdButtonRelease), self);
  gtk_container_add(GTK_CONTAINER(self->window), self->area);
  gtk_widget_show(self->area);
  s_views.push_back(self);
  return self;
}

void adFree(void* handle) {
  touched();
  AdView* const self = static_cast<AdView*>(handle);
  s_views.erase(std::remove(s_views.begin(), s_views.end(), self), s_views.end());
  g_signal_handlers_disconnect_by_data(self->area, self);
  gtk_widget_destroy(self->window);
  delete self;
}

void adPlace(void* handle, int x, int y, int width, int height) {
  touched();
  AdView* const self = static_cast<AdView*>(handle);
  gtk_window_move(GTK_WINDOW(self->window), x, y);
  gtk_window_resize(GTK_WINDOW(self->window), width > 0 ? width : 1, height > 0 ? height : 1);
}

void adSetVisible(void* handle, int visible) {
  touched();
  AdView* const self = static_cast<AdView*>(handle);
  self->wanted = visible != 0;
  s_nextArrange = 0;  // arranged in the next frame
  if (visible) {
    if (!s_gameAway) gtk_widget_show(self->window);
  } else {
    self->buttonDown = false;
    gtk_widget_hide(self->window);
  }
}

void adSetOpacity(void* handle, double opacity) {
  touched();
  gtk_widget_set_opacity(static_cast<AdView*>(handle)->window, opacity);
}

void adSetText(void* handle, char const* text, int size) {
  touched();
  AdView* const self = static_cast<AdView*>(handle);
  self->text = text ? text : "";
  self->textSize = size;
  gtk_widget_queue_draw(self->area);
}

void adSetButton(void* handle, char const* title, int size, int x, int y, int width, int height) {
  touched();
  AdView* const self = static_cast<AdView*>(handle);
  self->hasButton = title != nullptr;
  self->title = title ? title : "";
  self->titleSize = size;
  self->button = GdkRectangle{x, y, width, height};
  if (!self->hasButton) self->buttonDown = false;
  gtk_widget_queue_draw(self->area);
}

// Keeps the shown ad windows over the game's own top-level windows (this process's
// windows that are not the module's), and off the screen while every one of them
// is unmapped or iconified. A game without a window of its own changes nothing.
// Runs in the module's iterate, at most ten times a second while an ad is shown.
bool arrangeAds() {
#ifdef GDK_WINDOWING_X11
  bool wanted = false;
  for (AdView* view : s_views) wanted = wanted || view->wanted;
  if (!wanted) {
    s_gameAway = false;
    s_seen.clear();
    return false;
  }
  gint64 const now = g_get_monotonic_time();
  if (now < s_nextArrange) return false;
  s_nextArrange = now + 100000;
  GdkDisplay* const display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* const x = gdk_x11_display_get_xdisplay(display);
  gdk_x11_display_error_trap_push(display);  // windows of others may go at any time
  // The root's children in stacking order, bottom first, in one round trip; the
  // others of a pass are the looks at new windows and the map state of the game's.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n)) n = 0;
  std::vector<Seen> states(n, UNSEEN);
  Atom const pidAtom = XInternAtom(x, "_NET_WM_PID", False);  // kept by Xlib after the first
  int looks = LOOKS_PER_PASS;
  for (unsigned int i = n; i-- > 0;) {
    auto const known = s_seen.find(children[i]);
    Seen& state = states[i];
    if (known != s_seen.end()) state = known->second;
    if ((state == UNSEEN || state == OTHERS_ONCE) && looks > 0) {
      --looks;
      state = ofTheGame(display, x, children[i], pidAtom, 1) ? GAMES : state == UNSEEN ? OTHERS_ONCE : OTHERS;
    }
  }
  s_seen.clear();
  for (unsigned int i = 0; i < n; ++i) s_seen.emplace(children[i], states[i]);
  bool haveGame = false, gameShown = false;
  size_t highestGame = 0;  // 1 + its place in the stacking order, bottom first
  for (unsigned int i = 0; i < n; ++i) {
    if (states[i] != GAMES) continue;
    haveGame = true;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable) {
      gameShown = true;
      highestGame = i + 1;
    }
  }
  bool const away = haveGame && !gameShown;
  for (AdView* view : s_views) {
    if (!view->wanted) continue;
    if (away) {
      if (gtk_widget_get_visible(view->window)) gtk_widget_hide(view->window);
      continue;
    }
    if (!gtk_widget_get_visible(view->window)) gtk_widget_show(view->window);  // back where it was placed
    GdkWindow* const gdk = gtk_widget_get_window(view->window);
    if (!gdk || !highestGame) continue;
    // A pop-up window is the root's child itself: found without asking the server.
    Window const xid = gdk_x11_window_get_xid(gdk);
    Window const top = s_seen.count(xid) ? xid : topOf(x, xid);
    for (size_t i = 0; i < highestGame; ++i) {
      if (children[i] == top) {  // under a window of the game: raised again
        gdk_window_raise(gdk);
        break;
      }
    }
  }
  if (children) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(display);
  s_gameAway = away;
  return true;
#else
  return false;
#endif
}

// GDK reads the display server's news of the monitors (RandR, the root window's
// ConfigureNotify) and tells it by these signals, on the host's thread.
void watchScreen() {
  GdkDisplay* const display = gdk_display_get_default();
  if (!display) return;
  g_signal_connect(gdk_display_get_default_screen(display), "monitors-changed", G_CALLBACK(onScreenChanged), nullptr);
  g_signal_connect(gdk_display_get_default_screen(display), "size-changed", G_CALLBACK(onScreenChanged), nullptr);
  g_signal_connect(display, "monitor-added", G_CALLBACK(onMonitorsChanged), nullptr);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(onMonitorsChanged), nullptr);
}

unsigned long screenChanges() { return s_screenChanges; }

void screenRead(vnt_desktop_screen* screen) {
  GdkDisplay* const display = gdk_display_get_default();
  GdkMonitor* const monitor = mainMonitor(display);
  GdkRectangle area = {0, 0, 0, 0};
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  screen->x = area.x;
  screen->y = area.y;
  screen->width = area.width;
  screen->height = area.height;
  screen->ppi = screenPPI(display, monitor);
}

}  // namespace desktopmodule
