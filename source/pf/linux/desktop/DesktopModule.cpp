// The desktop module: GTK windows with a WebKit web view, a GStreamer video
// player, dialogs and an entry field. Loaded by the library only where a display
// exists; everything here runs on the host's thread.

#include "DesktopModule.h"
#include "ModuleParts.h"

#include <gst/gst.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define VNT_DESKTOP_EXPORT __attribute__((visibility("default")))

using desktopmodule::touched;

namespace {

void note(char* out, unsigned long length, char const* text) {
  if (out && length) std::snprintf(out, length, "%s", text);
}

// ---------------------------------------------------------------- start, iterate

bool s_started = false;

int start(char* out, unsigned long length) {
  note(out, length, "");
  if (s_started) return 1;
  char const* x11 = std::getenv("DISPLAY");
  char const* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    note(out, length, "no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    note(out, length, "the display could not be opened");
    return 0;
  }
  gst_init(nullptr, nullptr);
  // WebKit's sandbox cannot run as root (user namespaces are refused there, as
  // in most containers); everywhere else it stays on.
  if (geteuid() == 0 && !std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) {
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    note(out, length, "web page sandbox off: running as root");
  }
  desktopmodule::watchScreen();
  s_started = true;
  return 1;
}

// The idle frame: after a pass that dispatched nothing, the context's file
// descriptors and its next timeout are kept, and the following frames only poll
// those descriptors (one system call) until one is ready or the timeout is due.
// Any call into the module may queue work without a descriptor turning ready
// (Xlib reads events while GTK calls run), so every call drops what was kept.
struct IdleState {
  bool known = false;
  gint64 due = 0;  // monotonic microseconds; G_MAXINT64: no timeout
  std::vector<GPollFD> fds;
};
IdleState s_idle;

}  // namespace

void desktopmodule::touched() { s_idle.known = false; }

namespace {

// One prepare-poll-check-dispatch pass without blocking; true when it dispatched.
bool pass(GMainContext* context) {
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  gint timeout = -1;
  gint count = g_main_context_query(context, priority, &timeout, s_idle.fds.data(), static_cast<gint>(s_idle.fds.size()));
  if (count > static_cast<gint>(s_idle.fds.size())) {
    s_idle.fds.resize(static_cast<size_t>(count));
    count = g_main_context_query(context, priority, &timeout, s_idle.fds.data(), count);
  }
  s_idle.fds.resize(static_cast<size_t>(count));
  if (count) g_poll(s_idle.fds.data(), static_cast<guint>(count), 0);
  bool const ready = g_main_context_check(context, priority, s_idle.fds.data(), count);
  if (ready) g_main_context_dispatch(context);
  s_idle.known = !ready && timeout != 0;
  s_idle.due = timeout < 0 ? G_MAXINT64 : g_get_monotonic_time() + static_cast<gint64>(timeout) * 1000;
  return ready;
}

void iterate() {
  // Xlib may read events while the ad windows are arranged.
  if (desktopmodule::arrangeAds()) touched();
  if (s_idle.known && g_get_monotonic_time() < s_idle.due) {
    for (GPollFD& fd : s_idle.fds) fd.revents = 0;
    if (s_idle.fds.empty() || g_poll(s_idle.fds.data(), static_cast<guint>(s_idle.fds.size()), 0) == 0) return;
  }
  GMainContext* const context = g_main_context_default();
  if (!g_main_context_acquire(context)) return;  // another thread runs it
  // Bounded: a source that keeps itself ready cannot hold the frame.
  for (int i = 0; i < 64 && pass(context); ++i) {
  }
  g_main_context_release(context);
}

// ---------------------------------------------------------------- web view

struct WebView {
  vnt_desktop_web_events events;
  GtkWidget* window;
  WebKitWebView* view;
  GCancellable* cancellable;
  bool failed;          // the current load already reported its failure
  bool blankRequested;  // the game itself asked for about:blank
  std::string started;  // the address of the load in progress
  // The address `web_load` asked for, as WebKit writes it, until that load commits
  // or fails: the page shown meanwhile cannot navigate in its place.
  std::string ownLoad;
  bool ownStarted;    // that load is the one under way
  bool ownCancelled;  // that load was cancelled, perhaps for a navigation of the page
  bool clearing;      // a blank page replaces the page shown before that load starts again
};

struct ScriptRun {
  WebView* view;
  unsigned long id;
};

// A page never saves a file on the player's machine: every download is cancelled
// as it starts.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

WebKitWebContext* webContext() {
  static WebKitWebContext* context = nullptr;
  if (!context) {
    context = webkit_web_context_new_ephemeral();
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
  }
  return context;
}

// Reports the current load's failure, once.
void reportFailure(WebView* self, char const* uri) {
  if (self->failed) return;
  self->failed = true;
  if (self->events.loaded) self->events.loaded(self->events.user, 0, uri ? uri : "");
}

bool isBlank(char const* uri) { return !uri || !*uri || std::strcmp(uri, "about:blank") == 0; }

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WebView* const self = static_cast<WebView*>(data);
  char const* const uri = webkit_web_view_get_uri(view);
  char const* const address = uri ? uri : "";
  if (self->clearing) {
    // The blank page that replaces a page in the way of the load asked for.
    if (event == WEBKIT_LOAD_FINISHED) {
      self->clearing = false;
      webkit_web_view_load_uri(view, self->ownLoad.c_str());
    }
    return;
  }
  bool const blank = isBlank(uri) && !self->blankRequested;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->ownStarted = !self->ownLoad.empty() && self->ownLoad == address;
      if (!blank) {
        self->failed = false;
        self->started = address;
      }
      // Blank documents count too: whatever the top frame shows decides whose
      // calls arrive.
      if (self->events.started) self->events.started(self->events.user, address);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A commit of the load shown before, reported after web_load, is not its.
      if (self->ownStarted) self->ownLoad.clear();
      self->ownStarted = false;
      if (self->events.committed) self->events.committed(self->events.user, address);
      break;
    case WEBKIT_LOAD_FINISHED:
      if (blank) {
        // WebKit ends a load it refuses (a restricted port) on a blank page: that
        // load failed.
        if (!self->started.empty()) reportFailure(self, self->started.c_str());
      } else if (!self->failed && self->events.loaded) {
        self->events.loaded(self->events.user, 1, address);
      }
      break;
    default:
      break;
  }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  WebView* const self = static_cast<WebView*>(data);
  // A load replaced by another one is not a failure of the page.
  if (self->clearing) return TRUE;  // the blank page's; its end starts the load again
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    // The load asked for may have been dropped for a navigation of the page
    // still shown, before that navigation is refused (onDecidePolicy).
    if (uri && self->ownLoad == uri) self->ownCancelled = true;
    return FALSE;
  }
  self->ownLoad.clear();  // the load under way, or its redirect, failed
  reportFailure(self, uri);
  return TRUE;  // no error page
}

gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  static_cast<WebView*>(data)->ownLoad.clear();
  reportFailure(static_cast<WebView*>(data), uri);
  return TRUE;  // never proceeds past a certificate error
}

bool isFileUri(char const* uri) { return uri && g_ascii_strncasecmp(uri, "file:", 5) == 0; }

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  WebView* const self = static_cast<WebView*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* const action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* const request = webkit_navigation_action_get_request(action);
  char const* const target = webkit_uri_request_get_uri(request);
  // A page from the network never reaches local files.
  char const* const current = webkit_web_view_get_uri(view);
  if (isFileUri(target) && current && *current && !isFileUri(current) &&
      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // While the load the game asked for is under way, the page still shown cannot
  // replace it by a navigation of its own (a script, a refresh, a form); that
  // load's server redirects go on.
  if (!self->ownLoad.empty() && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      !webkit_navigation_action_is_redirect(action) && (!target || self->ownLoad != target) &&
      !(self->clearing && isBlank(target))) {
    webkit_policy_decision_ignore(decision);
    if (self->ownCancelled) {
      // WebKit dropped the load asked for to make way for this navigation. The
      // page is replaced by a blank one, unreported, which can start nothing,
      // and the load starts again once that is shown (onLoadChanged).
      self->ownCancelled = false;
      self->clearing = true;
      webkit_web_view_load_uri(view, "about:blank");
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) self->ownCancelled = false;
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    int const keep = self->events.link ? self->events.link(self->events.user, target ? target : "") : 0;
    if (keep || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  WebView* const self = static_cast<WebView*>(data);
  JSCValue* const value = webkit_javascript_result_get_js_value(result);
  char* const text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (self->events.call) self->events.call(self->events.user, text ? text : "");
  g_free(text);
}

void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  ScriptRun* const run = static_cast<ScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* const value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool const cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (!cancelled) {
    WebView* const self = run->view;
    char* json = nullptr;
    if (value) json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
    if (self->events.result) self->events.result(self->events.user, run->id, value ? (json ? json : "null") : nullptr);
    g_free(json);
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  delete run;
}

void setVisible(GtkWidget* window, int visible) {
  if (visible)
    gtk_widget_show(window);
  else
    gtk_widget_hide(window);
}

// The page's calls reach the native side only from the top frame's document. The
// message handler lives in a script world of its own, which the page's scripts
// cannot reach; in the top frame only, the page gets the entry point
// window.webkit.messageHandlers.vnt.postMessage, which hands each call to the
// forwarder of that world as an event of the document. Frames inside the page
// get neither script, and a frame of another origin cannot reach the top
// frame's document. Both are in place before the page's first script runs.
char const* const BRIDGE_WORLD = "vnt-bridge";
char const* const PAGE_ENTRY =
    "(function () {"
    "  var post = function (message) {"
    "    var text = typeof message === 'string' ? message : JSON.stringify(message);"
    "    document.dispatchEvent(new CustomEvent('vnt-page-call', {detail: text === undefined ? '' : String(text)}));"
    "  };"
    "  var webkit = window.webkit || (window.webkit = {});"
    "  var handlers = webkit.messageHandlers || (webkit.messageHandlers = {});"
    "  handlers.vnt = {postMessage: post};"
    "})();";
char const* const BRIDGE_FORWARDER =
    "document.addEventListener('vnt-page-call', function (event) {"
    "  if (typeof event.detail === 'string') window.webkit.messageHandlers.vnt.postMessage(event.detail);"
    "}, true);";

void addTopFrameScript(WebKitUserContentManager* content, char const* source, char const* world) {
  WebKitUserScript* const script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void* webNew(int x, int y, int width, int height, vnt_desktop_web_events const* events) {
  touched();
  WebView* const self = new WebView();
  self->events = *events;
  self->cancellable = g_cancellable_new();
  self->failed = false;
  self->blankRequested = false;

  WebKitUserContentManager* const content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_in_world(content, "vnt", BRIDGE_WORLD);
  g_signal_connect(content, "script-message-received::vnt", G_CALLBACK(onScriptMessage), self);
  addTopFrameScript(content, PAGE_ENTRY, nullptr);
  addTopFrameScript(content, BRIDGE_FORWARDER, BRIDGE_WORLD);
  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext(),
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* const settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(self->view, "load-changed", G_CALLBACK(onLoadChanged), self);
  g_signal_connect(self->view, "load-failed", G_CALLBACK(onLoadFailed), self);
  g_signal_connect(self->view, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors), self);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(onDecidePolicy), self);

  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(self->window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(self->window), width > 0 ? width : 1, height > 0 ? height : 1);
  gtk_window_move(GTK_WINDOW(self->window), x, y);
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  gtk_widget_show(GTK_WIDGET(self->view));
  // Closing the window hides it: the view belongs to its facade.
  g_signal_connect(self->window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  return self;
}

void webFree(void* handle) {
  touched();
  WebView* const self = static_cast<WebView*>(handle);
  g_cancellable_cancel(self->cancellable);
  g_signal_handlers_disconnect_by_data(self->view, self);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view), self);
  webkit_web_view_stop_loading(self->view);
  gtk_widget_destroy(self->window);
  g_object_unref(self->cancellable);
  delete self;
}

void webLoad(void* handle, char const* url) {
  touched();
  WebView* const self = static_cast<WebView*>(handle);
  self->failed = false;
  self->blankRequested = isBlank(url);
  // The address as the navigation will carry it (WebKit writes it in its own form).
  WebKitURIRequest* const request = webkit_uri_request_new(url);
  char const* const written = webkit_uri_request_get_uri(request);
  self->ownLoad = written ? written : url;
  self->ownStarted = false;
  self->ownCancelled = false;
  self->clearing = false;
  g_object_unref(request);
  webkit_web_view_load_uri(self->view, url);
}

void webReload(void* handle) {
  touched();
  WebView* const self = static_cast<WebView*>(handle);
  self->failed = false;
  self->ownLoad.clear();
  self->clearing = false;
  webkit_web_view_reload(self->view);
}

void webSetVisible(void* handle, int visible) {
  touched();
  setVisible(static_cast<WebView*>(handle)->window, visible);
}

void webMove(void* handle, int x, int y) {
  touched();
  gtk_window_move(GTK_WINDOW(static_cast<WebView*>(handle)->window), x, y);
}

void webResize(void* handle, int width, int height) {
  touched();
  gtk_window_resize(GTK_WINDOW(static_cast<WebView*>(handle)->window), width > 0 ? width : 1, height > 0 ? height : 1);
}

void webRun(void* handle, char const* script, unsigned long id) {
  touched();
  WebView* const self = static_cast<WebView*>(handle);
  webkit_web_view_evaluate_javascript(self->view, script, -1, nullptr, nullptr, self->cancellable, onScriptDone,
                                      new ScriptRun{self, id});
}

// ---------------------------------------------------------------- video player

struct VideoPlayer {
  vnt_desktop_video_events events;
  GtkWidget* window;
  GstElement* playbin;
  guint busWatch;
  guint ticker;
  bool started;
  bool ended;
  bool paused;
  double lastPosition;
};

double seconds(GstElement* element, bool duration) {
  gint64 value = 0;
  bool const ok = duration ? gst_element_query_duration(element, GST_FORMAT_TIME, &value)
                           : gst_element_query_position(element, GST_FORMAT_TIME, &value);
  return ok && value >= 0 ? static_cast<double>(value) / GST_SECOND : -1.0;
}

void videoFinish(VideoPlayer* self, int reason) {
  if (self->ended) return;
  self->ended = true;
  double const total = self->playbin ? seconds(self->playbin, true) : -1.0;
  double played = self->playbin ? seconds(self->playbin, false) : -1.0;
  if (played < 0) played = self->lastPosition;
  if (reason == 0 && total > 0) played = total;
  if (self->ticker) g_source_remove(self->ticker);
  self->ticker = 0;
  if (self->playbin) gst_element_set_state(self->playbin, GST_STATE_NULL);
  gtk_widget_hide(self->window);
  if (self->events.ended) self->events.ended(self->events.user, reason, played, total < 0 ? 0.0 : total);
}

gboolean onVideoTick(gpointer data) {
  VideoPlayer* const self = static_cast<VideoPlayer*>(data);
  if (!self->started || self->paused || self->ended) return G_SOURCE_CONTINUE;
  double const position = seconds(self->playbin, false);
  if (position >= 0) {
    self->lastPosition = position;
    if (self->events.position) self->events.position(self->events.user, position);
  }
  return G_SOURCE_CONTINUE;
}

gboolean onVideoBus(GstBus*, GstMessage* message, gpointer data) {
  VideoPlayer* const self = static_cast<VideoPlayer*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      videoFinish(self, 0);
      break;
    case GST_MESSAGE_ERROR:
      videoFinish(self, 3);
      break;
    case GST_MESSAGE_STATE_CHANGED:
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->playbin) && !self->started && !self->ended) {
        GstState state;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        if (state == GST_STATE_PLAYING) {
          self->started = true;
          if (self->events.started) self->events.started(self->events.user);
        }
      }
      break;
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

void onVideoClose(GtkButton*, gpointer data) { videoFinish(static_cast<VideoPlayer*>(data), 1); }

gboolean onVideoDelete(GtkWidget*, GdkEvent*, gpointer data) {
  videoFinish(static_cast<VideoPlayer*>(data), 1);
  return TRUE;
}

void* videoNew(vnt_desktop_video_events const* events) {
  touched();
  VideoPlayer* const self = new VideoPlayer();
  self->events = *events;
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(self->window), 640, 360);
  g_signal_connect(self->window, "delete-event", G_CALLBACK(onVideoDelete), self);
  return self;
}

void videoRelease(VideoPlayer* self) {
  if (self->ticker) g_source_remove(self->ticker);
  self->ticker = 0;
  if (self->busWatch) g_source_remove(self->busWatch);
  self->busWatch = 0;
  if (self->playbin) {
    gst_element_set_state(self->playbin, GST_STATE_NULL);
    gst_object_unref(self->playbin);
    self->playbin = nullptr;
  }
  GtkWidget* const child = gtk_bin_get_child(GTK_BIN(self->window));
  if (child) gtk_widget_destroy(child);
}

void videoFree(void* handle) {
  touched();
  VideoPlayer* const self = static_cast<VideoPlayer*>(handle);
  videoRelease(self);
  g_signal_handlers_disconnect_by_data(self->window, self);
  gtk_widget_destroy(self->window);
  delete self;
}

int videoPlay(void* handle, char const* url, int controls, double startSeconds) {
  touched();
  VideoPlayer* const self = static_cast<VideoPlayer*>(handle);
  videoRelease(self);
  self->started = self->ended = self->paused = false;
  self->lastPosition = 0;

  GstElement* const playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* const sink = gst_element_factory_make("gtksink", nullptr);
  if (!playbin || !sink) {
    if (playbin) gst_object_unref(playbin);
    if (sink) gst_object_unref(sink);
    return 0;
  }
  GtkWidget* video = nullptr;
  g_object_get(sink, "widget", &video, nullptr);
  g_object_set(playbin, "video-sink", sink, nullptr);
  gchar* uri = gst_uri_is_valid(url) ? g_strdup(url) : gst_filename_to_uri(url, nullptr);
  if (!uri) {
    g_object_unref(video);
    gst_object_unref(playbin);
    return 0;
  }
  g_object_set(playbin, "uri", uri, nullptr);
  g_free(uri);

  GtkWidget* const overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), video);
  g_object_unref(video);
  GtkWidget* const close = gtk_button_new_with_label("Close");
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  gtk_widget_set_valign(close, GTK_ALIGN_START);
  g_signal_connect(close, "clicked", G_CALLBACK(onVideoClose), self);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), close);
  if (!controls) gtk_widget_set_sensitive(video, FALSE);
  gtk_container_add(GTK_CONTAINER(self->window), overlay);
  gtk_widget_show_all(overlay);

  self->playbin = playbin;
  GstBus* const bus = gst_element_get_bus(playbin);
  self->busWatch = gst_bus_add_watch(bus, onVideoBus, self);
  gst_object_unref(bus);
  self->ticker = g_timeout_add(100, onVideoTick, self);

  if (startSeconds > 0) {
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    gst_element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
    gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                            static_cast<gint64>(startSeconds * GST_SECOND));
  }
  return gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void videoSetVisible(void* handle, int visible) {
  touched();
  setVisible(static_cast<VideoPlayer*>(handle)->window, visible);
}

void videoStop(void* handle) {
  touched();
  VideoPlayer* const self = static_cast<VideoPlayer*>(handle);
  self->ended = true;  // stopped by the game: no end event
  videoRelease(self);
  gtk_widget_hide(self->window);
}

void videoSetPaused(void* handle, int paused) {
  touched();
  VideoPlayer* const self = static_cast<VideoPlayer*>(handle);
  if (!self->playbin || self->ended) return;
  self->paused = paused != 0;
  gst_element_set_state(self->playbin, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

int videoPaused(void* handle) {
  VideoPlayer* const self = static_cast<VideoPlayer*>(handle);
  return self->playbin && !self->ended && self->paused;
}

// ---------------------------------------------------------------- alert box

struct Alert {
  vnt_desktop_alert_done done;
  void* user;
};

void onAlertResponse(GtkDialog* dialog, gint response, gpointer data) {
  Alert* const alert = static_cast<Alert*>(data);
  g_signal_handlers_disconnect_by_data(dialog, alert);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  alert->done(alert->user, response >= 0 ? response : -1);
  delete alert;
}

void alertShow(char const* title, char const* message, char const* const* buttons, int count,
               vnt_desktop_alert_done done, void* user) {
  touched();
  GtkWidget* const dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  if (count <= 0) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Ok", 0);
  } else {
    for (int i = 0; i < count; ++i) gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i], i);
  }
  Alert* const alert = new Alert{done, user};
  g_signal_connect(dialog, "response", G_CALLBACK(onAlertResponse), alert);
  gtk_widget_show_all(dialog);
}

// ---------------------------------------------------------------- text input

struct TextField {
  vnt_desktop_text_events events;
  GtkWidget* window;
  GtkWidget* entry;
  gulong changedHandler;
};

void onTextChanged(GtkEditable* editable, gpointer data) {
  TextField* const self = static_cast<TextField*>(data);
  if (self->events.changed) self->events.changed(self->events.user, gtk_entry_get_text(GTK_ENTRY(editable)));
}

void onTextActivate(GtkEntry*, gpointer data) {
  TextField* const self = static_cast<TextField*>(data);
  if (self->events.ended) self->events.ended(self->events.user);
}

gboolean onTextDelete(GtkWidget*, GdkEvent*, gpointer data) {
  onTextActivate(nullptr, data);
  return TRUE;
}

void* textNew(vnt_desktop_text_events const* events) {
  touched();
  TextField* const self = new TextField();
  self->events = *events;
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(self->window), FALSE);
  self->entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(self->window), self->entry);
  self->changedHandler = g_signal_connect(self->entry, "changed", G_CALLBACK(onTextChanged), self);
  g_signal_connect(self->entry, "activate", G_CALLBACK(onTextActivate), self);
  g_signal_connect(self->window, "delete-event", G_CALLBACK(onTextDelete), self);
  gtk_widget_show(self->entry);
  return self;
}

void textFree(void* handle) {
  touched();
  TextField* const self = static_cast<TextField*>(handle);
  g_signal_handlers_disconnect_by_data(self->entry, self);
  g_signal_handlers_disconnect_by_data(self->window, self);
  gtk_widget_destroy(self->window);
  delete self;
}

void textSet(TextField* self, char const* text) {
  g_signal_handler_block(self->entry, self->changedHandler);
  gtk_entry_set_text(GTK_ENTRY(self->entry), text);
  g_signal_handler_unblock(self->entry, self->changedHandler);
}

void textActivate(void* handle, char const* text) {
  touched();
  TextField* const self = static_cast<TextField*>(handle);
  textSet(self, text);
  gtk_widget_show(self->window);
  gtk_window_present(GTK_WINDOW(self->window));
  gtk_widget_grab_focus(self->entry);
  gtk_editable_set_position(GTK_EDITABLE(self->entry), -1);
}

void textDeactivate(void* handle) {
  touched();
  TextField* const self = static_cast<TextField*>(handle);
  textSet(self, "");
  gtk_widget_hide(self->window);
}

char const* textGet(void* handle) { return gtk_entry_get_text(GTK_ENTRY(static_cast<TextField*>(handle)->entry)); }

vnt_desktop_module const s_module = {
    VNT_DESKTOP_INTERFACE_VERSION,
    start,
    iterate,
    webNew,
    webFree,
    webLoad,
    webReload,
    webSetVisible,
    webMove,
    webResize,
    webRun,
    videoNew,
    videoFree,
    videoPlay,
    videoSetVisible,
    videoStop,
    videoSetPaused,
    videoPaused,
    alertShow,
    textNew,
    textFree,
    textActivate,
    textDeactivate,
    textGet,
    desktopmodule::adNew,
    desktopmodule::adFree,
    desktopmodule::adPlace,
    desktopmodule::adSetVisible,
    desktopmodule::adSetOpacity,
    desktopmodule::adSetText,
    desktopmodule::adSetButton,
    desktopmodule::screenRead,
    desktopmodule::screenChanges,
};

}  // namespace

extern "C" VNT_DESKTOP_EXPORT vnt_desktop_module const* vnt_desktop_open(void) { return &s_module; }
