/* ioctl(2), whose request is an unsigned long, and the terminal requests
 * of <sys/ttycom.h>, which <sys/ioctl.h> brings along. */
#pragma once

#include <sys/cdefs.h>
#include <sys/ttycom.h>

__BEGIN_DECLS
int ioctl(int, unsigned long, ...);
__END_DECLS
