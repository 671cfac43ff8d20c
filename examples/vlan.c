/*
 * libkelvor from C: asks kelvor about a VLAN, then gives it ports.
 *   vlan [--sim] VLAN PORTS
 * --sim runs kelvor's own code in this process; without it the request goes
 * to the kelvor module in the running kernel (CAP_NET_ADMIN needed).
 * Build: cc vlan.c $(pkg-config --cflags --libs kelvor)
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kelvor/kelvor.h>

/* Prints each reply as kelvor_decode_reply reads it. */
static void print_reply(const void *msg, size_t len, void *data) {
    struct kelvor_reply r;
    (void)data;
    if (kelvor_decode_reply(msg, len, &r) != 0) {
        printf("  reply of %zu bytes: malformed\n", len);
        return;
    }
    printf("  reply %zu bytes: command %u, msg_len %u, entry_count %d", r.length,
           (unsigned)r.header.command, (unsigned)r.header.msg_len, (int)r.header.entry_count);
    if (r.has_entry)
        printf(", vlan_id %u", (unsigned)r.entry.vlan_id);
    printf("\n");
}

/* Sends len bytes of msg and says what came of it: 0 answered, 1 not. */
static int ask(struct kelvor_handle *k, const char *what, const uint8_t *msg, int len) {
    struct kelvor_outcome o;
    int rc;

    if (len < 0) {
        fprintf(stderr, "vlan: %s: %s\n", what, strerror(-len));
        return 1;
    }
    printf("%s: %d bytes\n", what, len);
    rc = kelvor_request(k, msg, (size_t)len, 1000, print_reply, NULL, &o);
    if (rc < 0) {
        fprintf(stderr, "vlan: %s: %s%s%s\n", what, strerror(-rc), o.message[0] ? ": " : "",
                o.message);
        return 1;
    }
    printf("  callback %d, %zu repl%s", o.result, o.replies, o.replies == 1 ? "y" : "ies");
    if (o.replies == 0)
        printf(" (%s)", strerror(-o.reason));
    printf("\n");
    return o.replies == 0;
}

int main(int argc, char **argv) {
    enum kelvor_transport transport = KELVOR_TRANSPORT_NETLINK;
    struct kelvor_handle *k;
    struct kelvor_vlan_config config;
    uint8_t msg[KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE];
    char *end;
    long vlan;
    int rc, failed;

    if (argc > 1 && strcmp(argv[1], "--sim") == 0) {
        transport = KELVOR_TRANSPORT_SIM;
        argc--;
        argv++;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: vlan [--sim] VLAN PORTS\n");
        return 2;
    }
    vlan = strtol(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || vlan < 1 || vlan > 4094) {
        fprintf(stderr, "vlan: VLAN '%s': must be 1 to 4094\n", argv[1]);
        return 2;
    }
    rc = kelvor_open(transport, &k);
    if (rc < 0) {
        fprintf(stderr, "vlan: kelvor_open: %s%s\n", strerror(-rc),
                rc == -ENOENT ? " (no tamsu service in the running kernel)" : "");
        return 1;
    }
    printf("%s transport, port id %u\n", transport == KELVOR_TRANSPORT_SIM ? "sim" : "netlink",
           (unsigned)kelvor_port_id(k));

    failed = ask(k, "query", msg,
                 kelvor_build_query(msg, sizeof msg, 1, (uint16_t)vlan, kelvor_port_id(k)));
    config.vlan_id = (uint16_t)vlan;
    config.ports = argv[2];
    config.ports_b = NULL;
    failed |= ask(k, "configure", msg,
                  kelvor_build_vlan_config(msg, sizeof msg, &config, 1, kelvor_port_id(k)));
    kelvor_close(k);
    return failed;
}
