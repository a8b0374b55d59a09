// XDP program of the kernel-bypass receive path: the stream's UDP datagrams go to the AF_XDP socket of
// their queue, every other frame goes on to the kernel.
#include <linux/bpf.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <linux/ip.h>
#include <linux/udp.h>

#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>

#include "xdp_owner.h"

// One AF_XDP socket per receive queue, indexed by the queue's number.
struct {
    __uint(type, BPF_MAP_TYPE_XSKMAP);
    __uint(max_entries, QUILLON_XDP_MAX_QUEUES);
    __type(key, __u32);
    __type(value, __u32);
} quillon_xsks SEC(".maps");

// Which datagrams are the stream's, and who attached the program.
struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct quillon_xdp_owner);
} quillon_owner SEC(".maps");

// Frames larger than a page arrive in pieces (jumbo stream packets); only the
// headers at the start are looked at.
SEC("xdp.frags")
int quillon_gvsp(struct xdp_md *ctx) {
    void *data = (void *)(long)ctx->data;
    void *end = (void *)(long)ctx->data_end;
    struct ethhdr *eth = data;
    if ((void *)(eth + 1) > end || eth->h_proto != bpf_htons(ETH_P_IP)) return XDP_PASS;
    struct iphdr *ip = (void *)(eth + 1);
    if ((void *)(ip + 1) > end || ip->protocol != IPPROTO_UDP || ip->ihl < 5) return XDP_PASS;
    // Fragments are reassembled by the kernel and reach the stream's UDP socket.
    if (ip->frag_off & bpf_htons(0x3FFF)) return XDP_PASS;
    struct udphdr *udp = (void *)ip + ip->ihl * 4;
    if ((void *)(udp + 1) > end) return XDP_PASS;
    __u32 key = 0;
    struct quillon_xdp_owner *owner = bpf_map_lookup_elem(&quillon_owner, &key);
    if (!owner || ip->daddr != owner->address || udp->dest != owner->port) return XDP_PASS;
    // A queue without a socket passes the datagram to the kernel.
    return bpf_redirect_map(&quillon_xsks, ctx->rx_queue_index, XDP_PASS);
}

char _license[] SEC("license") = "Dual BSD/GPL";
