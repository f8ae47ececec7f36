/* The numbers of the system calls the programs make through syscall(2):
 * the kernel's timer calls, as sys/sys/syscall.h numbers them (made from
 * sys/kern/syscalls.master). */
#pragma once

#define SYS_ktimer_create 235
#define SYS_ktimer_settime 237
