#include "secure/secure_buffer.h"

#include "vornex/sdk.h"

#include <algorithm>
#include <cstring>
#include <string.h>

void scrubMemory(void* area, std::size_t length) {
    if (area != nullptr && length != 0) explicit_bzero(area, length);
}

SecureBuffer::SecureBuffer(const char* bytes, std::size_t length) {
    append(bytes, length);
}

SecureBuffer::~SecureBuffer() {
    release();
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
        release();
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    return *this;
}

SecureBuffer SecureBuffer::passphraseBlock() {
    SecureBuffer block;
    block.allocate(kPassphraseBuffer);
    return block;
}

bool SecureBuffer::allocate(std::size_t n) {
    release();
    if (n > UINT32_MAX - 8) return false;
    // smalloc gives zeroed memory; a zero-length request still gets a byte.
    m_data = static_cast<char*>(smalloc(uint32_t(n ? n : 1)));
    if (m_data == nullptr) return false;
    std::memset(m_data, 0, n ? n : 1);
    m_size = n;
    m_capacity = n ? n : 1;
    return true;
}

void SecureBuffer::release() {
    sfree(m_data); // scrubs before it frees
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void SecureBuffer::setSize(std::size_t n) {
    m_size = std::min(n, m_capacity);
}

uint32_t SecureBuffer::textLength() const {
    return m_data ? uint32_t(strnlen(m_data, m_capacity)) : 0;
}

bool SecureBuffer::reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return true;
    if (capacity > UINT32_MAX - 8) return false;
    // srealloc scrubs the old block when it moves the contents.
    void* fresh = srealloc(m_data, uint32_t(capacity));
    if (fresh == nullptr) return false;
    m_data = static_cast<char*>(fresh);
    m_capacity = capacity;
    return true;
}

bool SecureBuffer::append(char c) {
    return append(&c, 1);
}

bool SecureBuffer::append(const char* bytes, std::size_t length) {
    if (length == 0) return true;
    // One spare byte keeps text NUL-terminated.
    if (length > SIZE_MAX - m_size - 1) return false;
    const std::size_t needed = m_size + length + 1;
    if (needed > m_capacity &&
        !reserve(std::max<std::size_t>(std::max<std::size_t>(m_capacity * 2, 64), needed)))
        return false;
    std::memcpy(m_data + m_size, bytes, length);
    m_size += length;
    m_data[m_size] = '\0';
    return true;
}

void SecureBuffer::chop() {
    if (m_size == 0) return;
    --m_size;
    m_data[m_size] = '\0';
}

void SecureBuffer::clear() {
    if (m_data != nullptr) scrubMemory(m_data, m_capacity);
    m_size = 0;
}

bool SecureBuffer::equals(const SecureBuffer& other) const {
    if (m_size != other.m_size) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < m_size; ++i)
        diff |= static_cast<unsigned char>(m_data[i] ^ other.m_data[i]);
    return diff == 0;
}

void SecureBuffer::copyToPassphraseBuffer(char* buffer) const {
    if (buffer == nullptr) return;
    const std::size_t n = std::min(m_size, kPassphraseMax);
    if (n != 0) std::memcpy(buffer, m_data, n);
    std::memset(buffer + n, 0, kPassphraseBuffer - n);
}
