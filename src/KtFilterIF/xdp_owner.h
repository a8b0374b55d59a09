// The record the kernel-bypass XDP program and the library share: the stream's address and port, and the
// process that attached the program. Plain C: compiled into the XDP program as well.
#pragma once

#include <linux/types.h>

#define QUILLON_XDP_MAX_QUEUES 64
#define QUILLON_XDP_PROGRAM_NAME "quillon_gvsp"
#define QUILLON_XDP_OWNER_MAP "quillon_owner"
#define QUILLON_XDP_SOCKET_MAP "quillon_xsks"

struct quillon_xdp_owner {
    __u32 address;  // the adapter's IPv4 address, network order
    __u16 port;     // the stream's host UDP port, network order
    __u16 reserved;
    __u32 pid;  // the process that attached the program
    __u32 reserved2;
    __u64 startTicks;  // its start time in clock ticks after boot: tells a reused process id apart
};
