#include "dialogs/secure_text.h"

#include "vornex/sdk.h"

#include <algorithm>
#include <cstring>
#include <string.h>

void scrubMemory(void* area, std::size_t length) {
    if (area != nullptr && length != 0) explicit_bzero(area, length);
}

SecureText::SecureText(const char* bytes, std::size_t length) {
    append(bytes, length);
}

SecureText::~SecureText() {
    sfree(m_data);
}

SecureText::SecureText(SecureText&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

SecureText& SecureText::operator=(SecureText&& other) noexcept {
    if (this != &other) {
        sfree(m_data);
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    return *this;
}

bool SecureText::reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return true;
    std::size_t grown = std::max<std::size_t>(std::max<std::size_t>(m_capacity * 2, 64), capacity);
    if (grown > UINT32_MAX - 8) return false;
    // srealloc scrubs the old block when it moves the text.
    void* fresh = srealloc(m_data, uint32_t(grown));
    if (fresh == nullptr) return false;
    m_data = static_cast<char*>(fresh);
    m_capacity = grown;
    return true;
}

bool SecureText::append(char c) {
    return append(&c, 1);
}

bool SecureText::append(const char* bytes, std::size_t length) {
    if (length == 0) return true;
    // One spare byte keeps the text NUL-terminated.
    if (length > SIZE_MAX - m_size - 1 || !reserve(m_size + length + 1)) return false;
    std::memcpy(m_data + m_size, bytes, length);
    m_size += length;
    m_data[m_size] = '\0';
    return true;
}

void SecureText::chop() {
    if (m_size == 0) return;
    --m_size;
    m_data[m_size] = '\0';
}

void SecureText::clear() {
    if (m_data != nullptr) scrubMemory(m_data, m_capacity);
    m_size = 0;
}

bool SecureText::equals(const SecureText& other) const {
    if (m_size != other.m_size) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < m_size; ++i)
        diff |= static_cast<unsigned char>(m_data[i] ^ other.m_data[i]);
    return diff == 0;
}

void SecureText::copyToPassphraseBuffer(char* buffer) const {
    if (buffer == nullptr) return;
    const std::size_t n = std::min(m_size, kPassphraseBuffer - 1);
    if (n != 0) std::memcpy(buffer, m_data, n);
    std::memset(buffer + n, 0, kPassphraseBuffer - n);
}
