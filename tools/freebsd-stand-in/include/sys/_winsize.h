/* The window's size, as tty(4) shows it (sys/sys/_winsize.h). */
#pragma once

struct winsize {
  unsigned short ws_row;
  unsigned short ws_col;
  unsigned short ws_xpixel;
  unsigned short ws_ypixel;
};
