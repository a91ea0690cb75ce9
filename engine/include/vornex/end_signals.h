/* The requests to end the process (SIGINT, SIGTERM, SIGHUP) have one handler for the whole
   process, installed while anything is registered and the earlier dispositions put back when
   the last registration goes. The handler records the signal, writes one byte to every
   registered wake-up descriptor and removes the fill file of a running free-space wipe. A
   second signal of the same kind while the first is being handled (anything still registered)
   ends the process as that signal does by default. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

/* Blocking calls return EINTR on a request (no SA_RESTART) while this registration lives. */
#define VX_END_INTERRUPTS 1u
/* When this is the last registration to go and a request came, the signal is raised again
   once the earlier dispositions are back, so the process ends as it would have. */
#define VX_END_HAND_ON 2u

/* Registers a user of the end requests: wakeFd (or -1) gets one byte per request and must not
   block (the write end of a non-blocking pipe). The first registration of a quiet process
   forgets earlier requests. Gives an id for VxEndSignalsRelease, or -1 when the table is full
   or a handler could not be installed. */
VX_API int32_t VxEndSignalsRegister(int32_t wakeFd, uint32_t flags);
/* Ends a registration. Once it returns, the handler no longer writes to its descriptor. */
VX_API void VxEndSignalsRelease(int32_t id);
/* The first request since the process became registered (the signal number), or 0. */
VX_API int32_t VxEndSignalsReceived(void);

VX_END_DECLS
