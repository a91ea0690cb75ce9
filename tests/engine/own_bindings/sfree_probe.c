/* Calls sfree itself once, then engine calls that release secure blocks inside the engine. */
#include <string.h>

#include "vornex/vornex.h"

int main(void) {
    uint8_t key[20] = "probe key material!";
    uint8_t plain[13] = "hello, world", cipher[16];
    uint32_t capacity = sizeof cipher;
    InitVornexSDK();
    sfree(smalloc(16));
    void* grown = srealloc(smalloc(16), 4096); /* the old block is released by the engine */
    sfree(grown);
    if (BufferInit(1, key, sizeof key, NULL, 0, 1, 448) != 0) return 1;
    if (BufferEncrypt(cipher, &capacity, plain, sizeof plain) != 0) return 1;
    BufferKill();
    KillVornexSDK();
    return 0;
}
