/* The fixed-width integers the programs use, with FreeBSD's types on
 * amd64 (sys/sys/_stdint.h over sys/x86/include/_types.h): <stdint.h>
 * and <sys/types.h> both bring them along. */
#pragma once

typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef int int32_t;
typedef unsigned int uint32_t;
typedef long int64_t;
typedef unsigned long uint64_t;
typedef unsigned long uintptr_t;
