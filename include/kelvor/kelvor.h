/*
 * libkelvor: the management software's client of the kelvor switch module.
 * It builds Command messages (layout in <kelvor/msg.h>), sends them on
 * channel 110 and decodes the replies, over one of two transports: the
 * kelvor module in the running kernel, through the tamsu service's generic
 * netlink family (<kelvor/tamsu_genl.h>), or a simulator in this process
 * that runs the module's own code, for tests without a kernel.
 *
 * Every call that can fail returns a negative errno; buffers are the
 * caller's. A handle is used by one thread at a time. C99 and C++. See libkelvor(3).
 */
#ifndef KELVOR_KELVOR_H
#define KELVOR_KELVOR_H

#include <stddef.h>
#include <stdint.h>

#include <kelvor/msg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- Messages --------------------------------------------------------- */

/* The largest message a request carries (one netlink attribute's). */
#define KELVOR_MSG_MAX 65531
/* The most VLAN entries one message holds. */
#define KELVOR_ENTRIES_MAX ((KELVOR_MSG_MAX - KELVOR_MSG_HEADER_SIZE) / KELVOR_VLAN_ENTRY_SIZE)

/* Reads a port list ("1-4,7", ports 1 to 24) into a port set: 0, or -EINVAL
 * (set left cleared but for the ports read before the fault). */
int kelvor_port_set(const char *list, uint8_t set[KELVOR_PORT_SET_SIZE]);

/* A query of a VLAN's entry (command 1, or 2), one entry: the message's
 * length (92), -EINVAL for another command, -ENOBUFS when size is short. */
int kelvor_build_query(void *buf, size_t size, uint16_t command, uint16_t vlan_id,
                       uint32_t sender_pid);

/* One VLAN's configuration: ports_b may be NULL (no ports). */
struct kelvor_vlan_config {
    uint16_t vlan_id;
    const char *ports;   /* port list of port set a */
    const char *ports_b; /* port list of port set b */
};

/* A VLAN configuration (command 3) of count entries, 1 to
 * KELVOR_ENTRIES_MAX: the message's length; -EINVAL for a bad count or port
 * list, -ENOBUFS when size is short. */
int kelvor_build_vlan_config(void *buf, size_t size, const struct kelvor_vlan_config *entries,
                             size_t count, uint32_t sender_pid);

/* Any command: the header fields a caller chooses, entry_count entries'
 * worth of zeroed entries (0 to KELVOR_ENTRIES_MAX), and first_entry, when
 * not NULL, copied into the first. msg_len 0 stands for the bytes built. */
struct kelvor_command {
    uint16_t msg_type; /* KELVOR_MSG_TYPE_VLAN, or any for a test */
    uint16_t command;
    uint32_t msg_len;
    size_t entries;      /* entries after the header */
    int32_t entry_count; /* as sent: usually entries */
    uint32_t sender_pid;
    uint32_t reply_word_a;
    const struct kelvor_vlan_entry *first_entry;
};

/* The message's length; -EINVAL for too many entries (or first_entry with
 * none), -ENOBUFS when size is short. */
int kelvor_build_command(void *buf, size_t size, const struct kelvor_command *c);

/* A reply, decoded. */
struct kelvor_reply {
    struct kelvor_msg_header header;
    size_t length;                  /* bytes received */
    int has_entry;                  /* 1 when an entry follows the header */
    struct kelvor_vlan_entry entry; /* the first entry, zeroed when none */
};

/* Decodes the len bytes of a reply: 0, or -EBADMSG when they are fewer
 * than a header or entry_count promises more entries than they hold. */
int kelvor_decode_reply(const void *msg, size_t len, struct kelvor_reply *out);

/* --- Handle and requests ---------------------------------------------- */

enum kelvor_transport {
    KELVOR_TRANSPORT_NETLINK = 1, /* the module in the running kernel */
    KELVOR_TRANSPORT_SIM = 2      /* the module's code in this process */
};

struct kelvor_handle;

/* Opens a handle: 0 with *out set, or a negative errno. Netlink: -ENOENT
 * when the running kernel has no tamsu family (or this network namespace
 * sees none); the first request may still be refused with -EPERM. Sim:
 * kelvor loaded fresh, -EBUSY while another sim handle is open. */
int kelvor_open(enum kelvor_transport transport, struct kelvor_handle **out);
/* Closes the handle (sim: unloads kelvor); NULL is ignored. */
void kelvor_close(struct kelvor_handle *k);
/* The port id replies come to: what a request's sender_pid must be. */
uint32_t kelvor_port_id(const struct kelvor_handle *k);

/* Called with each reply as received, in order. */
typedef void kelvor_reply_fn(const void *msg, size_t len, void *data);

/* What became of a request. */
struct kelvor_outcome {
    int result;     /* the channel callback's: 0 took the message, -1 refused it */
    size_t replies; /* replies received */
    /* Why there is no reply: -EBADMSG the callback refused the message,
     * -ETIMEDOUT none came by the deadline; 0 when there are replies. On a
     * request not delivered, its negative errno. */
    int reason;
    /* On a request not delivered: 1 when the service refused it (as the
     * tamsu family's errno contract says), 0 when the exchange failed. */
    int refused;
    char message[128]; /* the service's explanation of a refusal, "" if none */
};

/* Sends len bytes (at most KELVOR_MSG_MAX; msg may be NULL when len is 0)
 * on channel 110 and collects the replies, handing each to fn (may be
 * NULL). kelvor answers while it handles the request; when the callback
 * took it and no reply came meanwhile, the call waits up to timeout_ms for
 * one (the sim never waits: it answers at once or not at all). 0 with *out
 * filled, or a negative errno when the request was not delivered, *out
 * saying by whom: -ECONNREFUSED no module on the channel, -EPERM no
 * CAP_NET_ADMIN, -ENOENT no family in this network namespace, -ETIMEDOUT
 * no acknowledgement, -EMSGSIZE, -EINVAL, or the socket's. */
int kelvor_request(struct kelvor_handle *k, const void *msg, size_t len, int timeout_ms,
                   kelvor_reply_fn *fn, void *data, struct kelvor_outcome *out);

/* --- The tamsu family, raw (netlink handles; sim: -EOPNOTSUPP) --------- */

/* How tamsu acknowledged one request. */
struct kelvor_ack {
    uint32_t seq;      /* the request's sequence number */
    int error;         /* 0 accepted, else the refusal's negative errno */
    char message[128]; /* the kernel's extended-ack text, "" when none */
    uint32_t missing;  /* type of the attribute it named missing, 0 if none */
};

/* The header fields of a raw request. */
struct kelvor_tamsu_header {
    uint8_t cmd;      /* generic netlink command */
    uint16_t flags;   /* netlink flags; NULL header: NLM_F_REQUEST | NLM_F_ACK */
    uint8_t reserved; /* generic netlink header's; NULL header: 0 */
};

/* A message delivered to the handle's port id, with the sequence number it
 * carries: that of the request whose delivery sent it, 0 outside one. */
typedef void kelvor_deliver_fn(const void *msg, size_t len, uint32_t seq, void *data);

/* Sends a request of the family with exactly the len bytes at attrs after
 * its headers (h NULL: TAMSU_CMD_SEND, the default flags), well-formed or
 * not, and waits for its acknowledgement, handing fn (may be NULL) what
 * was delivered meanwhile: 0 with *ack filled, -ETIMEDOUT when none came
 * (without NLM_F_ACK, an accepted request gets none), -EMSGSIZE when it
 * does not fit the handle's buffer. */
int kelvor_tamsu_request(struct kelvor_handle *k, const struct kelvor_tamsu_header *h,
                         const void *attrs, size_t len, kelvor_deliver_fn *fn, void *data,
                         struct kelvor_ack *ack);
/* kelvor_tamsu_request of the two attributes, channel and message; the
 * padding after the message is zero. -EMSGSIZE past KELVOR_MSG_MAX. */
int kelvor_tamsu_send(struct kelvor_handle *k, uint32_t channel, const void *msg, size_t len,
                      kelvor_deliver_fn *fn, void *data, struct kelvor_ack *ack);
/* Waits up to timeout_ms (0: only what is queued) for deliveries and hands
 * each to fn: how many, or a negative errno (-ETIMEDOUT: none). */
int kelvor_tamsu_recv(struct kelvor_handle *k, int timeout_ms, kelvor_deliver_fn *fn, void *data);

#ifdef __cplusplus
}
#endif

#endif
