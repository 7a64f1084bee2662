// The yardstick for bench/first_paint.sh: the least a WebKitGTK 4.1 window can do. One window of
// the app's size, one web view, an inline page that reports after two animation frames; the time
// since the process started is appended to the file VELTRIX_BENCH_PAINT_FILE names, as "paint MS".
// Built by the bench script: cc bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1)
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static const char* out_path;

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><h1>Bare window</h1><p>One web view, nothing else.</p>"
    "<script>requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.bench.postMessage('paint')));</script>"
    "</body></html>";

// Milliseconds since this process started, the same reading the app's bench seam makes.
static double ms_since_start(void) {
  char buf[4096];
  FILE* f = fopen("/proc/self/stat", "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  char* p = strrchr(buf, ')');
  if (!p) return -1;
  p += 2;
  unsigned long long start_ticks = 0;
  for (int field = 3; field <= 22 && p; ++field) {
    if (field == 22) start_ticks = strtoull(p, NULL, 10);
    p = strchr(p, ' ');
    if (p) ++p;
  }
  struct timespec boot;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  double now_ms = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
  return now_ms - start_ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

static void on_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  (void)m, (void)r, (void)data;
  FILE* f = fopen(out_path, "a");
  if (!f) return;
  fprintf(f, "paint %.1f\n", ms_since_start());
  fclose(f);
}

int main(int argc, char** argv) {
  out_path = getenv("VELTRIX_BENCH_PAINT_FILE");
  if (!out_path || !*out_path) {
    fprintf(stderr, "%s: set VELTRIX_BENCH_PAINT_FILE\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
