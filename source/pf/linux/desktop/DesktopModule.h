#pragma once

/* The interface of the desktop module (libvnt_desktop.so): one plain C table,
 * returned by the module's only entry (VNT_DESKTOP_ENTRY), so the module shares
 * no C++ type with the library that loads it. Every function
 * runs on the host's thread (the thread that calls vnt::Application::update),
 * and every event is delivered on it, from inside `iterate` or a call. */

#ifdef __cplusplus
extern "C" {
#endif

#define VNT_DESKTOP_INTERFACE_VERSION 3
#define VNT_DESKTOP_ENTRY "vnt_desktop_open"

typedef struct vnt_desktop_web_events {
  void* user;
  /* A load ended: ok 1 or 0, the URL it was for. */
  void (*loaded)(void* user, int ok, char const* url);
  /* The user followed a link; nonzero keeps the page where it is. */
  int (*link)(void* user, char const* url);
  /* The top frame's document called window.webkit.messageHandlers.vnt.postMessage(text);
   * the frames inside it have no such call. */
  void (*call)(void* user, char const* text);
  /* The result of a script run by `web_run`, as JSON text ("null" without one),
   * or null when the script failed. */
  void (*result)(void* user, unsigned long id, char const* json);
  /* A load of the top frame started for url: the document shown is on its way out. */
  void (*started)(void* user, char const* url);
  /* The top frame committed the document at url (the address after the server's
   * redirects): the calls come from it from now on. */
  void (*committed)(void* user, char const* url);
} vnt_desktop_web_events;

typedef struct vnt_desktop_video_events {
  void* user;
  void (*started)(void* user);
  /* Every tenth of a second while playing. */
  void (*position)(void* user, double seconds);
  /* reason: 0 played to its end, 1 closed by the user, 3 an error of the stream. */
  void (*ended)(void* user, int reason, double played, double total);
} vnt_desktop_video_events;

typedef struct vnt_desktop_text_events {
  void* user;
  /* The field's whole text after a change. */
  void (*changed)(void* user, char const* text);
  /* Editing ended (Enter, or the field lost the focus). */
  void (*ended)(void* user);
} vnt_desktop_text_events;

typedef struct vnt_desktop_ad_events {
  void* user;
  /* The view's button was clicked. */
  void (*pressed)(void* user);
} vnt_desktop_ad_events;

/* The primary monitor (else the first one); all 0 without one. */
typedef struct vnt_desktop_screen {
  /* Its rectangle on the desktop, in pixels. */
  int x;
  int y;
  int width;
  int height;
  /* Its pixels per inch as the display server reports them (the monitor's physical
   * size, else the X server's resolution); 0 when nothing reports one. */
  int ppi;
} vnt_desktop_screen;

/* The pressed button's position in the list (0 for the default button), or -1
 * when the dialog was closed without a button. */
typedef void (*vnt_desktop_alert_done)(void* user, int position);

typedef struct vnt_desktop_module {
  int version;
  /* 1 when a display is open, else 0; `note` says why not, or what runs
   * differently (empty when nothing does). */
  int (*start)(char* note, unsigned long noteLength);
  /* Runs what is due on the default main context; never blocks. */
  void (*iterate)(void);

  void* (*web_new)(int x, int y, int width, int height, vnt_desktop_web_events const* events);
  /* No event of the view arrives after this. */
  void (*web_free)(void* view);
  void (*web_load)(void* view, char const* url);
  void (*web_reload)(void* view);
  void (*web_set_visible)(void* view, int visible);
  void (*web_move)(void* view, int x, int y);
  void (*web_resize)(void* view, int width, int height);
  /* Runs a script in the page; its result comes as a `result` event with `id`. */
  void (*web_run)(void* view, char const* script, unsigned long id);

  void* (*video_new)(vnt_desktop_video_events const* events);
  void (*video_free)(void* player);
  /* 0 when the player cannot start. */
  int (*video_play)(void* player, char const* url, int controls, double startSeconds);
  void (*video_set_visible)(void* player, int visible);
  void (*video_stop)(void* player);
  void (*video_set_paused)(void* player, int paused);
  int (*video_paused)(void* player);

  /* Opens a dialog and returns; `done` is called once, when a button is pressed
   * or the dialog is closed. */
  void (*alert_show)(char const* title, char const* message, char const* const* buttons, int count,
                     vnt_desktop_alert_done done, void* user);

  void* (*text_new)(vnt_desktop_text_events const* events);
  void (*text_free)(void* field);
  void (*text_activate)(void* field, char const* text);
  void (*text_deactivate)(void* field);
  /* The field's text, valid until the next call on the field. */
  char const* (*text_get)(void* field);

  /* The ad placeholders: undecorated windows over everything else, each a black
   * rectangle with one centred line of white text and, when set, one button. */
  /* A hidden view; no event of it arrives after `ad_free`. */
  void* (*ad_new)(vnt_desktop_ad_events const* events);
  void (*ad_free)(void* view);
  /* The top-left corner on the screen and the size, in pixels. */
  void (*ad_place)(void* view, int x, int y, int width, int height);
  void (*ad_set_visible)(void* view, int visible);
  /* 0 (transparent) to 1; seen where the desktop composites its windows. */
  void (*ad_set_opacity)(void* view, double opacity);
  /* The line of text and its font size in pixels; size 0 draws no text. */
  void (*ad_set_text)(void* view, char const* text, int size);
  /* The button, drawn on the view: its title, the title's font size in pixels and
   * its rectangle in the view (top-left corner); a null title removes it. A click
   * in it (first pointer button pressed and released there) is a `pressed` event. */
  void (*ad_set_button)(void* view, char const* title, int size, int x, int y, int width, int height);

  /* The primary monitor now. */
  void (*screen_read)(vnt_desktop_screen* screen);
  /* How many times the display server reported a change of the monitors or of the
   * screen's size since `start`, counted as the events are dispatched: the screen
   * is worth reading again when the count moves. */
  unsigned long (*screen_changes)(void);
} vnt_desktop_module;

typedef vnt_desktop_module const* (*vnt_desktop_open_fn)(void);

#ifdef __cplusplus
}
#endif
