// The key material of a stream keyed with a hashed passphrase. Opening a stream and preparing
// its Blowfish schedule ahead both derive it here, so a schedule made ahead is always the key
// the stream opens with.
#pragma once

#include <cstdint>

namespace vx {

// SHA-1 of the passphrase and then the salt, cut to the algorithm's most key bits (at most 20
// bytes). Returns the number of bytes of material that are the key.
uint32_t hashedKeyMaterial(const void* passphrase, uint32_t length, const void* salt,
                           uint32_t saltLength, uint16_t maxKeyBits, uint8_t material[20]);

} // namespace vx
