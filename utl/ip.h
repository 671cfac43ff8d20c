// Packet and address utilities: byte order, Ethernet/IPv4/L4 header access,
// the Internet checksum and in-place TCP endpoint rewriting, dotted-quad and
// http/https URL parsing, IPv4 address and mask validation, IPv6 ordering.
//
// Packet buffers are in network order and are read byte by byte, so every
// packet function gives the same value on any host. Address values are
// a.b.c.d = a << 24 | b << 16 | c << 8 | d. No function takes a buffer
// length or checks a pointer: each declaration says how many bytes the
// caller must hand over. Nothing here keeps state, locks or allocates.
#ifndef KELVOR_UTL_IP_H
#define KELVOR_UTL_IP_H

#include <stdint.h>

extern "C" {

// --- Byte order: the target is little-endian, so these always swap ---------

// The low 16 bits of v with their two bytes swapped; bits above are ignored.
uint16_t UTL_IP_ntohs(uint32_t v);
// The low 16 bits of v with their two bytes swapped; bits above are ignored.
uint16_t UTL_IP_htons(uint32_t v);
// v with its four bytes in reverse order.
uint32_t UTL_IP_ntohl(uint32_t v);
// v with its four bytes in reverse order.
uint32_t UTL_IP_htonl(uint32_t v);

// --- Ethernet frames (reads bytes 12-17: pass 18 bytes) --------------------
// A frame is tagged exactly when bytes 12-13 are 81 00; one tag is skipped.

// 1 when the EtherType (bytes 16-17 if tagged, else 12-13) is 0x0806; else 0.
uint32_t UTL_IP_IsARP(const uint8_t *frame);
// 1 when the EtherType (bytes 16-17 if tagged, else 12-13) is 0x0800; else 0.
uint32_t UTL_IP_IsIP(const uint8_t *frame);
// frame + 18 if tagged, else frame + 14; the EtherType is not tested.
uint8_t *UTL_IP_GetIPHeader(const uint8_t *frame);

// --- IPv4 header fields (reads within bytes 0-19: pass 20 bytes) -----------

// 1 when the protocol byte (9) is 1; else 0.
uint32_t UTL_IP_IsICMP(const uint8_t *iph);
// 1 when the protocol byte (9) is 17; else 0.
uint32_t UTL_IP_IsUDP(const uint8_t *iph);
// 1 when the protocol byte (9) is 6; else 0.
uint32_t UTL_IP_IsTCP(const uint8_t *iph);
// The protocol byte, 0-255.
uint32_t UTL_IP_GetIPType(const uint8_t *iph);
// IHL * 4 (0-60); neither version nor a minimum IHL is checked.
uint32_t UTL_IP_GetIPHdrLen(const uint8_t *iph);
// Source address value from bytes 12-15.
uint32_t UTL_IP_GetSIP(const uint8_t *iph);
// Destination address value from bytes 16-19.
uint32_t UTL_IP_GetDIP(const uint8_t *iph);

// --- Next header, at L4 = iph + IHL * 4 -------------------------------------
// Each returns null or 0 on a protocol mismatch without reading past byte 9.
// The port functions read L4 bytes 0-3: pass IHL * 4 + 4 bytes.

// L4 when the protocol is 1, else null.
uint8_t *UTL_IP_GetIcmpHeader(const uint8_t *iph);
// L4 when the protocol is 2, else null.
uint8_t *UTL_IP_GetIgmpHeader(const uint8_t *iph);
// L4 when the protocol is 17, else null.
uint8_t *UTL_IP_GetUdpHeader(const uint8_t *iph);
// L4 when the protocol is 6, else null.
uint8_t *UTL_IP_GetTcpHeader(const uint8_t *iph);
// L4 + 20 when the protocol is 6, else null; the TCP data offset is not read.
uint8_t *UTL_IP_GetTcpData(const uint8_t *iph);
// UDP destination port (L4 bytes 2-3) when the protocol is 17, else 0.
uint32_t UTL_IP_GetUdpDstPort(const uint8_t *iph);
// TCP source port (L4 bytes 0-1) when the protocol is 6, else 0.
uint32_t UTL_IP_GetTcpSrcPort(const uint8_t *iph);
// TCP destination port (L4 bytes 2-3) when the protocol is 6, else 0.
uint32_t UTL_IP_GetTcpDstPort(const uint8_t *iph);

// --- Internet checksum and TCP rewriting ------------------------------------

// Folded one's-complement sum (RFC 1071) of length bytes as big-endian pairs,
// an odd last byte counting high, plus the low 16 bits of initial; 0-0xFFFF,
// not complemented. Exact for any length and any alignment. A result fed back
// as initial continues an even-length run.
uint32_t UTL_IP_CalcIpChksum(uint32_t initial, const uint8_t *data, uint32_t length);
// Stores the header checksum over IHL * 4 bytes into bytes 10-11, which it
// writes whatever IHL says: pass max(20, IHL * 4) bytes.
void UTL_IP_UpdateIpChksum(uint8_t *iph);
// For TCP, stores the segment checksum (pseudo-header + total length - IHL * 4
// bytes at L4) into L4 bytes 16-17, then refreshes the header checksum. Pass
// the whole datagram (its total length). Untouched when the protocol is not 6
// or the total length is below IHL * 4 + 20.
void UTL_IP_UpdateTcpChksum(uint8_t *iph);
// For TCP, writes address into bytes 16-19 and the low 16 bits of port into
// L4 bytes 2-3; checksums are left stale (call UTL_IP_UpdateTcpChksum). Pass
// the whole datagram. Untouched when not TCP or total length < IHL * 4 + 20.
void UTL_IP_ModifyTcpDipDport(uint8_t *iph, uint32_t address, uint32_t port);
// For TCP, writes address into bytes 12-15 and the low 16 bits of port into
// L4 bytes 0-1; checksums are left stale (call UTL_IP_UpdateTcpChksum). Pass
// the whole datagram. Untouched when not TCP or total length < IHL * 4 + 20.
void UTL_IP_ModifyTcpSipSport(uint8_t *iph, uint32_t address, uint32_t port);

// --- Text to address values (0 for every failure, and for "0.0.0.0") -------

// Exactly four "."-separated decimal fields of 1-3 digits, each at most 255,
// nothing else; null or empty text gives 0.
uint32_t UTL_IP_GetIPFromStr(const char *text);
// The same parse as UTL_IP_GetIPFromStr; contiguity is not tested here.
uint32_t UTL_IP_GetIPMaskFromStr(const char *text);
// Host of an "http://" or "https://" URL (scheme in any case; url not null,
// NUL-terminated, never read past its NUL). Only 31 characters after the
// scheme are looked at; the path from the first "/" is dropped. *port (if
// port is not null) gets 0, then a valid ":port" (1-5 digits, 1-65535), the
// default 80/443 when there is no ":", or stays 0 for a bad port text; it is
// written whether or not the host then parses.
uint32_t UTL_IP_GetIPFromURL(const char *url, uint16_t *port);

// --- Address and mask validation (1 valid, 0 invalid; flags: 0 clear) ------

// 1 for a unicast host address: not 0, not 0/8, not 127/8, below 224.0.0.0.
uint32_t UTL_IP_Check_IPAddr(uint32_t address);
// As UTL_IP_Check_IPAddr; zero_flag admits 0.0.0.0 alone, loopback_flag all
// of 127/8.
uint32_t UTL_IP_Check_IPWithFlag(uint32_t address, uint8_t zero_flag, uint8_t loopback_flag);
// 1 for the mask 0 and for 1-32 leading one bits followed only by zeros.
uint32_t UTL_IP_Check_IPMask(uint32_t mask);
// As UTL_IP_Check_IPMask, but the mask 0 gives 1 only with zero_flag set.
uint32_t UTL_IP_Check_IPMaskWithFlag(uint32_t mask, uint8_t zero_flag);
// Length of the leading run of one bits, 0-32; contiguity is not tested.
uint32_t UTL_IP_Get_IPMaskLen(uint32_t mask);
// 1 when address is neither the network nor the broadcast address of its
// network, and the network part is neither all zeros nor equal to the mask.
uint32_t UTL_IP_Check_IPAndMask(uint32_t address, uint32_t mask);
// As UTL_IP_Check_IPAndMask; host_flag replaces the two host-part tests by
// refusing a last byte of 255. zero_mask_flag changes no result.
uint32_t UTL_IP_Check_IPAndMaskWithFlag(uint32_t address, uint32_t mask, uint8_t host_flag,
                                        uint8_t zero_mask_flag);
// Orders two IPv6 addresses of four words each, word 0 first, every word as an
// unsigned value as held in memory: 1 first greater, -1 less, 0 equal.
int32_t UTL_IPv6_CMP(const uint32_t *first, const uint32_t *second);
// 1 when address lies in 169.254.0.0/16; else 0.
uint32_t UTL_IP_Is_AutoPrivIP(uint32_t address);

} // extern "C"

#endif
