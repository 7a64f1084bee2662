/* Test helper: finds the top-level window with a given title and either asks it to close the
 * way a window manager's close button does (WM_DELETE_WINDOW), or prints whether it is mapped;
 * or says whether a window manager has taken the screen.
 *   xwin close TITLE    exit 0 when the request was sent, 1 when no such window
 *   xwin state TITLE    prints "viewable" or "unmapped" ("missing" and exit 1 when none)
 *   xwin class TITLE    prints its WM_CLASS, instance and class separated by a space
 *   xwin wm             exit 0 when a window manager has announced itself on the root window */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Window find(Display* d, Window w, const char* title) {
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int match = strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], title);
    if (kids) XFree(kids);
  }
  return found;
}

/* A manager that follows the window manager hints names its check window on the root window. */
static int has_window_manager(Display* d) {
  Atom type;
  int format;
  unsigned long n = 0, rest = 0;
  unsigned char* data = NULL;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  int got = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &rest,
                               &data) == Success &&
            n == 1;
  if (data) XFree(data);
  return got;
}

int main(int argc, char** argv) {
  int wm = argc == 2 && strcmp(argv[1], "wm") == 0;
  if (argc != 3 && !wm) {
    fprintf(stderr, "usage: xwin close|state|class TITLE, or xwin wm\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open display\n");
    return 2;
  }
  if (wm) return has_window_manager(d) ? 0 : 1;
  Window w = find(d, DefaultRootWindow(d), argv[2]);
  if (!w) {
    puts("missing");
    return 1;
  }
  if (strcmp(argv[1], "class") == 0) {
    XClassHint hint = {NULL, NULL};
    if (!XGetClassHint(d, w, &hint)) {
      puts("none");
      return 1;
    }
    printf("%s %s\n", hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return 0;
  }
  if (strcmp(argv[1], "state") == 0) {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    puts(attrs.map_state == IsViewable ? "viewable" : "unmapped");
    return 0;
  }
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
