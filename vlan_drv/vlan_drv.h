// VLAN command processing: validates a Command message, answers it by the
// command table and sends the reply to the requester through the channel.
#ifndef KELVOR_VLAN_DRV_VLAN_DRV_H
#define KELVOR_VLAN_DRV_VLAN_DRV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Exported. Prints the version banner, one log line; returns 0.
int VLAN_DRV_Init(void);

// Exported. Processes msg as a VLAN command message whatever its msg_type.
// The caller vouches that msg holds the header and what its command reads
// (44 bytes for commands 1 and 2). msg is only read. 0 when accepted (and
// the reply, if any, handed to the channel); -1 when refused or no reply
// buffer could be had.
int VLAN_DRV_Process_Command(const void *msg);
#ifdef __cplusplus
}

namespace kelvor {

// Fewest bytes a message with this command must hold to be processed.
size_t vlan_drv_min_length(uint16_t command);

} // namespace kelvor
#endif

#endif
