/* The whole public C interface of the Vornex engine. */
#pragma once

#include "vornex/buffer.h"
#include "vornex/callbacks.h"
#include "vornex/ciphers.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
