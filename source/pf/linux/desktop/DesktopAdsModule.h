#pragma once

/* The ad placeholders of the desktop module: undecorated windows over everything
 * else, each a black rectangle with one centred line of white text and, when set,
 * one button. A second plain C table of the same module, opened by its own entry
 * (VNT_DESKTOP_ADS_ENTRY) once the module has started; like the first table, every
 * function runs on the host's thread and every event arrives on it, from inside
 * the module's `iterate`. */

#ifdef __cplusplus
extern "C" {
#endif

#define VNT_DESKTOP_ADS_INTERFACE_VERSION 1
#define VNT_DESKTOP_ADS_ENTRY "vnt_desktop_open_ads"
/* void vnt_desktop_screen_area(int* x, int* y, int* width, int* height): the
 * primary monitor's rectangle on the screen, in the desktop's pixels. */
#define VNT_DESKTOP_SCREEN_AREA_ENTRY "vnt_desktop_screen_area"

/* int vnt_desktop_screen_ppi(void): the primary monitor's pixels per inch as the
 * display server reports them (the monitor's physical size, else the X server's
 * resolution), 0 when nothing reports one. */
#define VNT_DESKTOP_SCREEN_PPI_ENTRY "vnt_desktop_screen_ppi"

typedef void (*vnt_desktop_screen_area_fn)(int* x, int* y, int* width, int* height);
typedef int (*vnt_desktop_screen_ppi_fn)(void);

typedef struct vnt_desktop_ad_events {
  void* user;
  /* The view's button was clicked. */
  void (*pressed)(void* user);
} vnt_desktop_ad_events;

typedef struct vnt_desktop_ads_module {
  int version;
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
} vnt_desktop_ads_module;

typedef vnt_desktop_ads_module const* (*vnt_desktop_open_ads_fn)(void);

#ifdef __cplusplus
}
#endif
