// The frameless window and its web view: the app's URI scheme, the page's message channel, the
// navigation guard, moving and resizing from the page, and the focus and resize events.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/asset_serving.h"
#include "shell_gtk/shell_state.h"

namespace quarn::shell_gtk::detail {

bool is_own_page(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view text(uri);
  return text.size() > kOrigin.size() && text.substr(0, kOrigin.size()) == kOrigin &&
         text[kOrigin.size()] == '/';
}

namespace {

// Pixels along the window's edges where a press resizes the window instead of reaching the page,
// and the length of the corners that resize in both directions.
constexpr int kEdgeBand = 5;
constexpr int kCornerLength = 14;

// Calls the page's event entry with the name and the payload as arguments; the script's text
// never holds data.
constexpr const char* kDeliverEvent =
    "const deliver = window.__quarnShellEvent;\n"
    "if (typeof deliver === 'function') deliver(name, payload);";

Shell* shell_of(gpointer data) { return static_cast<Shell*>(data); }

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  Shell* shell = shell_of(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<shell::ServedFile> file =
      is_own_page(uri) ? shell::serve_file(shell->context->assets, path ? path : "/")
                       : Result<shell::ServedFile>(err(std::string("not a page of this program")));
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(file->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Answers the page with `text`, which is ASCII (an envelope, a notice or a part of an envelope):
// taken from bytes, the engine keeps it one byte per character without decoding it first.
void return_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  JSCValue* answer = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// A request for a part of a long answer, answered once nothing more urgent waits.
struct PartRequest {
  std::weak_ptr<Shell> shell;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string message;
};

gboolean hand_over_part(gpointer data) {
  std::unique_ptr<PartRequest> request(static_cast<PartRequest*>(data));
  std::string part;
  if (std::shared_ptr<Shell> shell = request->shell.lock()) {
    part = shell->answer_parts.take(request->message).value_or(std::string());
  }
  return_text(request->reply, request->context, std::move(part));
  g_object_unref(request->context);
  webkit_script_message_reply_unref(request->reply);
  return G_SOURCE_REMOVE;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  Shell* shell = shell_of(data);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  shell::CallOrigin origin{
      std::string(shell::kMainWindow), std::string(shell::kMainWindow),
      shell->view != nullptr && is_own_page(webkit_web_view_get_uri(shell->view))};
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  // Parts of long answers go only to the page the commands are taken from. They are handed over
  // at idle priority, after the window's frames and input: handing over a megabyte holds this
  // thread for milliseconds, and the first look the page draws from the first part would
  // otherwise reach the screen only after the whole answer.
  if (text != nullptr && origin.own_page && shell::AnswerParts::asks_for_part(text)) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, hand_over_part,
                    new PartRequest{shell->self, reply, context, text}, nullptr);
    g_free(text);
    return TRUE;
  }
  shell->bridge->receive_answer(
      origin, text ? text : "", [weak = shell->self, reply, context](shell::Answer answer) {
        on_main([weak, reply, context, answer = std::move(answer)]() mutable {
          std::shared_ptr<Shell> owner = weak.lock();
          return_text(reply, context,
                      owner ? owner->answer_parts.hand_over(std::move(answer))
                            : shell::answer_envelope(answer));
          g_object_unref(context);
          webkit_script_message_reply_unref(reply);
        });
      });
  g_free(text);
  return TRUE;
}

// Only the program's own pages may be shown; nothing opens a new window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_own_page(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The window edge under the pointer, when it is in the resize band and the window can be resized.
bool edge_at(Shell& shell, double x, double y, GdkWindowEdge* edge) {
  if (shell.window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return false;
  GtkWidget* widget = GTK_WIDGET(shell.view);
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  bool left = x < kEdgeBand, right = x >= width - kEdgeBand;
  bool top = y < kEdgeBand, bottom = y >= height - kEdgeBand;
  if (!left && !right && !top && !bottom) return false;
  // Near a corner, either band resizes in both directions.
  bool near_left = x < kCornerLength, near_right = x >= width - kCornerLength;
  bool near_top = y < kCornerLength, near_bottom = y >= height - kCornerLength;
  if ((top && near_left) || (left && near_top)) {
    *edge = GDK_WINDOW_EDGE_NORTH_WEST;
  } else if ((top && near_right) || (right && near_top)) {
    *edge = GDK_WINDOW_EDGE_NORTH_EAST;
  } else if ((bottom && near_left) || (left && near_bottom)) {
    *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  } else if ((bottom && near_right) || (right && near_bottom)) {
    *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  } else if (top) {
    *edge = GDK_WINDOW_EDGE_NORTH;
  } else if (bottom) {
    *edge = GDK_WINDOW_EDGE_SOUTH;
  } else if (left) {
    *edge = GDK_WINDOW_EDGE_WEST;
  } else {
    *edge = GDK_WINDOW_EDGE_EAST;
  }
  return true;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Runs before the web view's own handling: a press in the edge band starts a resize, any other
// press is remembered so that the page can start a move from it.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  Shell* shell = shell_of(data);
  GdkWindowEdge edge;
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY &&
      edge_at(*shell, event->x, event->y, &edge)) {
    gtk_window_begin_resize_drag(shell->window, edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
  }
  shell->last_press = {true, event->button, static_cast<gint>(event->x_root),
                       static_cast<gint>(event->y_root), event->time};
  return FALSE;
}

// A press drops the tooltip the page gave the view. The view keeps that text until the page,
// after a pointer move, names a different one, and GTK asks the view for it again after any
// motion: a click that changed the page (the hand moving the pointer a pixel while the button
// was down is enough) brought the old element's tooltip back over the new view, where it stayed
// until the pointer moved on. As in a browser, the element's tooltip comes again once the pointer
// has been on another element.
gboolean drop_tooltip(GtkWidget* view, GdkEventButton*, gpointer) {
  gtk_widget_set_has_tooltip(view, FALSE);
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  Shell* shell = shell_of(data);
  GdkWindowEdge edge;
  GdkWindow* target = gtk_widget_get_window(widget);
  if ((event->state & GDK_BUTTON1_MASK) == 0 && edge_at(*shell, event->x, event->y, &edge)) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
    gdk_window_set_cursor(target, cursor);
    if (cursor) g_object_unref(cursor);
    shell->cursor_in_band = true;
    // The page does not see the pointer in the band, so it does not set its own cursor there.
    return TRUE;
  }
  if (shell->cursor_in_band) {
    gdk_window_set_cursor(target, nullptr);
    shell->cursor_in_band = false;
  }
  return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
  push_event(*shell_of(data), "window-focus", event->in ? "true" : "false");
  return FALSE;
}

void answer_pending_toggles(Shell& shell) {
  std::vector<shell::Reply> pending = std::move(shell.pending_toggles);
  shell.pending_toggles.clear();
  for (shell::Reply& reply : pending) reply.ok("null");
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  Shell* shell = shell_of(data);
  shell->window_state = event->new_window_state;
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) answer_pending_toggles(*shell);
  if (event->changed_mask &
      (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) {
    push_event(*shell, "window-resized", "null");
  }
  return FALSE;
}

void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  Shell* shell = shell_of(data);
  if (allocation->width == shell->page_width && allocation->height == shell->page_height) return;
  shell->page_width = allocation->width;
  shell->page_height = allocation->height;
  push_event(*shell, "window-resized", "null");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  shell_of(data)->exit_code = 0;
  gtk_main_quit();
  return TRUE;
}

// The window itself is drawn in the page's background, not the theme's light one, for the moments
// before the web view has its first frame.
void paint_page_background(GtkWindow* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + kPageBackground + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void set_window_icon(GtkWindow* window, std::span<const unsigned char> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

WebKitWebView* create_web_view(Shell& shell) {
  // The interface keeps nothing in browser storage, so the view stores nothing on disk either.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::quarn",
                   G_CALLBACK(on_page_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quarn", nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);

  // The page's own background shows before its first frame, not a white flash.
  GdkRGBA base{};
  gdk_rgba_parse(&base, kPageBackground);
  webkit_web_view_set_background_color(view, &base);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "button-press-event", G_CALLBACK(drop_tooltip), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &shell);
  return view;
}

}  // namespace

void push_event(Shell& shell, const std::string& name, const std::string& payload_json) {
  if (shell.view == nullptr || !shell.bridge || !shell.bridge->listening(name)) return;
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
      !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
    return;
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "name", "s", name.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
  webkit_web_view_call_async_javascript_function(shell.view, kDeliverEvent, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

Status open_main_window(const std::shared_ptr<Shell>& shell) {
  const shell::WindowConfig* config = nullptr;
  for (const shell::WindowConfig& window : shell->context->windows) {
    if (window.create_at_start && window.label == shell::kMainWindow) config = &window;
  }
  if (config == nullptr) return err(std::string("the context lists no window \"main\" to create"));

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  shell->window = window;
  gtk_window_set_title(window, config->title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config->width),
                              static_cast<int>(config->height));
  if (config->min_width || config->min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config->min_width.value_or(0));
    hints.min_height = static_cast<int>(config->min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, config->decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, config->resizable ? TRUE : FALSE);
  gtk_window_set_keep_above(window, config->always_on_top ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, config->focus ? TRUE : FALSE);
  if (config->center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  paint_page_background(window);
  set_window_icon(window, shell->context->window_icon_png);

  WebKitWebView* view = create_web_view(*shell);
  shell->view = view;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  Shell* raw = shell.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_change), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_change), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_size_allocate), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     shell_of(data)->view = nullptr;
                     shell_of(data)->window = nullptr;
                   }),
                   raw);

  webkit_web_view_load_uri(view, kStartPage);
  if (config->maximized) gtk_window_maximize(window);
  if (config->visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (config->focus) gtk_window_present(window);
  }
  return {};
}

}  // namespace quarn::shell_gtk::detail
