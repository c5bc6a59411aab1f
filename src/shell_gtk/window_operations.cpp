// The window, application and web-view operations the page may call. Each runs on the main loop,
// where the page's messages arrive.
#include <string>

#include "json/value.h"
#include "shell_gtk/shell_state.h"

namespace quarn::shell_gtk::detail {
namespace {

// How long a maximise toggle waits for the window manager before it answers anyway (a display
// without a window manager never changes the state).
constexpr guint kToggleWaitMs = 500;

using Shared = std::shared_ptr<Shell>;

// An operation on the live window; after the window has gone it fails with a fixed text.
shell::ShellOperation on_window(const Shared& shell,
                                std::function<void(Shell&, shell::Reply&)> body) {
  // Held weakly, so that storing the operation does not keep the Shell alive. A strong pointer
  // would form a cycle if the Shell came to own the operations itself.
  std::weak_ptr<Shell> weak = shell;
  return [weak, body = std::move(body)](const json::Value&, shell::Reply reply) {
    // The locked pointer keeps the Shell alive until the body returns, even if the body drops
    // another owner on the way.
    auto live = weak.lock();
    if (!live || live->window == nullptr) {
      reply.error("the window has been closed");
      return;
    }
    // The reply goes by reference, so the body may answer at once or move it out and answer later,
    // as toggle_maximize does.
    body(*live, reply);
  };
}

// Tests one bit of the state recorded in the Shell instead of asking GDK. A window that is both
// maximised and kept above answers true to either question, and before a state has been recorded
// every flag reads false.
shell::ShellOperation state_query(const Shared& shell, GdkWindowState flag) {
  return on_window(shell, [flag](Shell& s, shell::Reply& reply) {
    reply.ok((s.window_state & flag) ? "true" : "false");
  });
}

// The text is fixed when the table is built and must already be JSON, so a string needs its own
// quotes. There is no check for a live window, so these operations still answer after it has
// closed.
shell::ShellOperation constant(std::string json_text) {
  return [json_text = std::move(json_text)](const json::Value&, shell::Reply reply) {
    reply.ok(json_text);
  };
}

// {"<first>":a,"<second>":b}
std::string pair(const char* first, int a, const char* second, int b) {
  // The names go in unescaped, so they must be plain keys. pair("x", 3, "y", -4) gives
  // {"x":3,"y":-4}.
  return std::string("{\"") + first + "\":" + std::to_string(a) + ",\"" + second +
         "\":" + std::to_string(b) + "}";
}

std::string size_json(int width, int height) { return pair("width", width, "height", height); }

std::string point_json(int x, int y) { return pair("x", x, "y", y); }

std::string monitor_json(GdkMonitor* monitor) {
  // Callers pass on whatever GDK gave them, so a missing monitor becomes JSON null here and not an
  // error.
  if (monitor == nullptr) return "null";
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // GDK reports geometry in application pixels, and the scale turns it into physical ones. A
  // monitor at x 1920 that measures 1920 by 1080 with scale 2 is reported at x 3840, with size
  // 3840 by 2160.
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // The model may be null and then becomes JSON null. Otherwise to_json quotes and escapes it,
  // since the text comes from the device.
  return "{\"name\":" + (model ? json::to_json(json::Value(model)) : std::string("null")) +
         ",\"position\":" + point_json(area.x * scale, area.y * scale) +
         ",\"size\":" + size_json(area.width * scale, area.height * scale) +
         ",\"scaleFactor\":" + std::to_string(scale) + "}";
}

void toggle_maximize(Shell& shell, shell::Reply& reply) {
  // The direction follows the last recorded state, so a second toggle that arrives before the
  // state has changed asks for the same thing again.
  if (shell.window_state & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(shell.window);
  } else {
    gtk_window_maximize(shell.window);
  }
  // Answered once the window manager has changed the state, so that the page reads the new one.
  shell.pending_toggles.push_back(std::move(reply));
  // The timer owns its own heap copy of the weak pointer, because the Shell may be gone when it
  // fires. This needs shell.self to be set; with an empty one the callback would find no Shell and
  // answer nothing.
  g_timeout_add(
      kToggleWaitMs,
      [](gpointer data) -> gboolean {
        auto* weak = static_cast<std::weak_ptr<Shell>*>(data);
        if (auto live = weak->lock()) {
          // The list is moved out before anything is answered, so a toggle added while answering
          // cannot disturb the iteration. If the waiting replies were already taken, the list is
          // empty and nothing is sent twice.
          std::vector<shell::Reply> pending = std::move(live->pending_toggles);
          live->pending_toggles.clear();
          for (shell::Reply& r : pending) r.ok("null");
        }
        // Freed whether or not the Shell was still there. The source has to be removed with it,
        // since another run would read the deleted pointer.
        delete weak;
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Shell>(shell.self));
}

// What the title bar does to the window: minimise, maximise, close, move.
void add_window_actions(shell::ShellOperations& ops, const Shared& shell) {
  // Answers as soon as the request is made. The window manager acts later, so a state query right
  // after this may still give the old state; maximize and unmaximize behave the same way.
  ops["window.minimize"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    gtk_window_iconify(s.window);
    reply.ok("null");
  });
  ops["window.maximize"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    gtk_window_maximize(s.window);
    reply.ok("null");
  });
  ops["window.unmaximize"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    gtk_window_unmaximize(s.window);
    reply.ok("null");
  });
  ops["window.toggle_maximize"] = on_window(shell, toggle_maximize);
  ops["window.internal_toggle_maximize"] = on_window(shell, toggle_maximize);
  ops["window.close"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    // The reply goes out before the main loop is told to end. gtk_main_quit returns here, and
    // gtk_main ends only once control gets back to it.
    reply.ok("null");
    s.exit_code = 0;
    gtk_main_quit();
  });
  ops["window.start_dragging"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    // GTK starts the move from a real button press and needs its button, root coordinates and
    // time. Without a recorded press there is nothing to pass on, so the call fails.
    if (!s.last_press.valid) {
      reply.error("there is no pointer press to move the window from");
      return;
    }
    gtk_window_begin_move_drag(s.window, static_cast<gint>(s.last_press.button),
                               s.last_press.x_root, s.last_press.y_root, s.last_press.time);
    reply.ok("null");
  });
}

// Yes-or-no questions about the window's state and abilities, and its title.
void add_window_state(shell::ShellOperations& ops, const Shared& shell) {
  ops["window.is_maximized"] = state_query(shell, GDK_WINDOW_STATE_MAXIMIZED);
  ops["window.is_minimized"] = state_query(shell, GDK_WINDOW_STATE_ICONIFIED);
  ops["window.is_fullscreen"] = state_query(shell, GDK_WINDOW_STATE_FULLSCREEN);
  ops["window.is_always_on_top"] = state_query(shell, GDK_WINDOW_STATE_ABOVE);
  // Unlike the flag queries above, this and the next three ask GTK for the current value.
  ops["window.is_focused"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    reply.ok(gtk_window_is_active(s.window) ? "true" : "false");
  });
  ops["window.is_decorated"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    reply.ok(gtk_window_get_decorated(s.window) ? "true" : "false");
  });
  ops["window.is_resizable"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    reply.ok(gtk_window_get_resizable(s.window) ? "true" : "false");
  });
  ops["window.is_visible"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    // This is the widget's own visible flag, which minimising does not clear, so a minimised
    // window still counts as visible.
    reply.ok(gtk_widget_get_visible(GTK_WIDGET(s.window)) ? "true" : "false");
  });
  // Fixed answers that do not look at the window at all.
  for (const char* key : {"window.is_maximizable", "window.is_minimizable", "window.is_closable",
                          "window.is_enabled"}) {
    ops[key] = constant("true");
  }
  ops["window.title"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    const char* title = gtk_window_get_title(s.window);
    // An untitled window gives an empty JSON string, not null. to_json escapes quotes and
    // backslashes in the title.
    reply.ok(json::to_json(json::Value(title ? title : "")));
  });
  ops["window.theme"] = on_window(shell, [](Shell&, shell::Reply& reply) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    // The inner quotes belong to the answer, which has to be a JSON string.
    reply.ok(dark ? "\"dark\"" : "\"light\"");
  });
  ops["window.list"] = constant("[\"main\"]");
}

// Where the window is and how large, in physical pixels, and the pointer's position.
void add_window_geometry(shell::ShellOperations& ops, const Shared& shell) {
  ops["window.scale_factor"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    reply.ok(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(s.window))));
  });
  ops["window.inner_size"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    // GTK sizes are in application pixels. A view allocated 1200 by 800 at scale 2 is reported as
    // 2400 by 1600.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s.window));
    // The inner size is measured on the web view, while the outer size below comes from the
    // window.
    GtkWidget* view = GTK_WIDGET(s.view);
    reply.ok(size_json(gtk_widget_get_allocated_width(view) * scale,
                       gtk_widget_get_allocated_height(view) * scale));
  });
  ops["window.outer_size"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s.window));
    int width = 0, height = 0;
    gtk_window_get_size(s.window, &width, &height);
    reply.ok(size_json(width * scale, height * scale));
  });
  // One operation is stored under both position keys, so they report the same point.
  auto position = on_window(shell, [](Shell& s, shell::Reply& reply) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s.window));
    int x = 0, y = 0;
    gtk_window_get_position(s.window, &x, &y);
    reply.ok(point_json(x * scale, y * scale));
  });
  ops["window.inner_position"] = position;
  ops["window.outer_position"] = position;
  ops["window.cursor_position"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(s.window)));
    int x = 0, y = 0;
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    reply.ok(point_json(x, y));
  });
}

// The monitors: the window's own, the primary one, and all of them.
void add_monitors(shell::ShellOperations& ops, const Shared& shell) {
  ops["window.current_monitor"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    // The GdkWindow exists only once the widget has been realized; before that the answer is null.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(s.window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(s.window));
    reply.ok(monitor_json(gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : nullptr));
  });
  ops["window.primary_monitor"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(s.window));
    // GDK may know no primary monitor, and monitor_json then answers null.
    reply.ok(monitor_json(gdk_display_get_primary_monitor(display)));
  });
  ops["window.available_monitors"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(s.window));
    std::string monitors = "[";
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      // The comma goes before each entry but the first, so no monitors give [] and two give [a,b].
      if (i > 0) monitors += ',';
      monitors += monitor_json(gdk_display_get_monitor(display, i));
    }
    reply.ok(monitors + "]");
  });
}

// What the program and its web view are: fixed for the run, but the web view's size.
void add_app_and_webview(shell::ShellOperations& ops, const Shared& shell) {
  // The context is read while the table is built and its values are copied into the answers, so it
  // must be set on the Shell before window_operations is called.
  const shell::AppContext& context = *shell->context;
  ops["app.version"] = constant(json::to_json(json::Value(context.package.version.text())));
  ops["app.name"] = constant(json::to_json(json::Value(context.package.product_name)));
  ops["app.identifier"] = constant(json::to_json(json::Value(context.identifier)));
  // Reports the WebKitGTK library loaded at run time, not the headers compiled against.
  ops["app.shell_version"] =
      constant(json::to_json(json::Value(std::to_string(webkit_get_major_version()) + "." +
                                         std::to_string(webkit_get_minor_version()) + "." +
                                         std::to_string(webkit_get_micro_version()))));
  ops["app.supports_multiple_windows"] = constant("false");

  ops["webview.list"] = constant("[\"main\"]");
  ops["webview.position"] = constant(point_json(0, 0));
  ops["webview.size"] = on_window(shell, [](Shell& s, shell::Reply& reply) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s.view));
    reply.ok(size_json(gtk_widget_get_allocated_width(GTK_WIDGET(s.view)) * scale,
                       gtk_widget_get_allocated_height(GTK_WIDGET(s.view)) * scale));
  });
}

}  // namespace

// Each group adds its own keys to the one table. A key used in two groups would silently keep the
// later operation.
shell::ShellOperations window_operations(const Shared& shell) {
  shell::ShellOperations ops;
  add_window_actions(ops, shell);
  add_window_state(ops, shell);
  add_window_geometry(ops, shell);
  add_monitors(ops, shell);
  add_app_and_webview(ops, shell);
  return ops;
}

}  // namespace quarn::shell_gtk::detail
