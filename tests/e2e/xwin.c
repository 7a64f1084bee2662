/* Test helper: finds the top-level window with a given title and either asks it to close the
 * way a window manager's close button does (WM_DELETE_WINDOW), or prints whether it is mapped.
 *   xwin close TITLE    exit 0 when the request was sent, 1 when no such window
 *   xwin state TITLE    prints "viewable" or "unmapped" ("missing" and exit 1 when none) */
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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xwin close|state TITLE\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open display\n");
    return 2;
  }
  Window w = find(d, DefaultRootWindow(d), argv[2]);
  if (!w) {
    puts("missing");
    return 1;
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
