/* The whole public C interface of the Vornex engine. */
#pragma once

#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/callbacks.h"
#include "vornex/ciphers.h"
#include "vornex/end_signals.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
