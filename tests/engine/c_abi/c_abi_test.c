/* A plain C program includes the engine's public header and links the shared library. */
#include <stdio.h>
#include <string.h>

#include "vornex/vornex.h"

int main(void) {
    uint8_t key[20] = "c abi key material!";
    uint8_t plain[13] = "hello, world";
    uint8_t cipher[16], back[13];
    uint32_t capacity = sizeof cipher, length = sizeof plain;
    int failures = 0;

    InitVornexSDK();
    if (strncmp(GetSDKDate(), "Vornex SDK Version 3.1 compiled on ", 35) != 0) failures++;
    if (NumAlgorithms() != 9 || strcmp(GetAlgorithmName(1), "Blowfish") != 0) failures++;
    if (BufferInit(1, key, sizeof key, NULL, 0, 1, 448) != 0) failures++;
    if (BufferEncrypt(cipher, &capacity, plain, sizeof plain) != 0) failures++;
    if (BufferDecrypt(back, &length, cipher, sizeof cipher) != 0) failures++;
    BufferKill();
    if (memcmp(back, plain, sizeof plain) != 0) failures++;
    KillVornexSDK();
    printf("%s\n", failures ? "c abi: FAILED" : "c abi: ok");
    return failures ? 1 : 0;
}
