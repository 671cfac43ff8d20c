// Virtual netlink channel 110: registration, serialised receipt and dispatch
// of Command messages, and sending of replies.
#ifndef KELVOR_CHANNEL_CHANNEL_H
#define KELVOR_CHANNEL_CHANNEL_H

namespace kelvor {

// Sets up the channel lock and registers channel 110. Always 0: a refused
// registration leaves the module loaded, with the channel unregistered.
int kelvor_nl_init();

// Unregisters channel 110, if kelvor_nl_init registered it.
void kelvor_nl_exit();

// Sends a Command message of len bytes to the port id in its sender_pid
// field; returns what the service returned.
int kelvor_nl_send_msg(void *msg, int len);

} // namespace kelvor

#endif
