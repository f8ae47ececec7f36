/* The terminal's settings as termios(4) names them: the record, the flags
 * and the control characters' places with the numbers of
 * sys/sys/_termios.h, and the calls; <termios.h> brings along the window's
 * size and its request (include/termios.h: <sys/_winsize.h>,
 * <sys/ttycom.h>). */
#pragma once

#include <sys/_winsize.h>
#include <sys/cdefs.h>
#include <sys/ttycom.h>

typedef unsigned int tcflag_t;
typedef unsigned char cc_t;
typedef unsigned int speed_t;
typedef int pid_t;

#define VMIN 16
#define VTIME 17
#define NCCS 20

#define IGNBRK 0x00000001
#define BRKINT 0x00000002
#define IGNPAR 0x00000004
#define PARMRK 0x00000008
#define INPCK 0x00000010
#define ISTRIP 0x00000020
#define INLCR 0x00000040
#define IGNCR 0x00000080
#define ICRNL 0x00000100
#define IXON 0x00000200
#define IXOFF 0x00000400
#define IMAXBEL 0x00002000

#define OPOST 0x00000001

#define CSIZE 0x00000300
#define CS8 0x00000300
#define CREAD 0x00000800
#define PARENB 0x00001000

#define ECHOE 0x00000002
#define ECHOK 0x00000004
#define ECHO 0x00000008
#define ECHONL 0x00000010
#define ISIG 0x00000080
#define ICANON 0x00000100
#define IEXTEN 0x00000400
#define TOSTOP 0x00400000
#define PENDIN 0x20000000
#define NOFLSH 0x80000000

struct termios {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_cc[NCCS];
  speed_t c_ispeed;
  speed_t c_ospeed;
};

#define TCSANOW 0

__BEGIN_DECLS
int tcgetattr(int, struct termios *);
int tcsetattr(int, int, const struct termios *);
pid_t tcgetsid(int);
__END_DECLS
