// The one kind of memory the framework keeps secrets and plain data in: an engine secure block
// (locked into memory, scrubbed before it is released), never a QString, QByteArray or
// std::string. Passphrases on their way from a view to an operation, the caller's 256-byte
// passphrase block of the engine, and the plain texts and payloads of text encryption all live in one.
#pragma once

#include "framework_export.h"

#include <cstddef>
#include <cstdint>

class VXF_API SecureBuffer {
  public:
    SecureBuffer() = default;
    // A copy of length bytes.
    explicit SecureBuffer(const char* bytes, std::size_t length);
    ~SecureBuffer();
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    // The caller's passphrase block of the engine: kPassphraseBuffer zeroed bytes that receive a
    // NUL-terminated passphrase of at most kPassphraseMax bytes.
    static SecureBuffer passphraseBlock();
    static constexpr std::size_t kPassphraseBuffer = 256;
    static constexpr std::size_t kPassphraseMax = kPassphraseBuffer - 1;

    // n zeroed bytes (at least one byte of memory, so data() is never null after it); false
    // when the engine refuses the block.
    bool allocate(std::size_t n);
    // Scrubs and frees the block.
    void release();
    // Whether there is a block.
    explicit operator bool() const { return m_data != nullptr; }

    char* data() { return m_data; }
    const char* data() const { return m_data ? m_data : ""; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(m_data); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data()); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Shortens the contents to n bytes (at most the block's capacity).
    void setSize(std::size_t n);
    // The length of the NUL-terminated text the block holds (a passphrase block).
    uint32_t textLength() const;

    // False when the block could not be grown; the contents then stay as they were.
    bool append(char c);
    bool append(const char* bytes, std::size_t length);
    // Room for capacity bytes without moving them again; false when the block cannot grow.
    bool reserve(std::size_t capacity);
    std::size_t capacity() const { return m_capacity; }
    // Removes the last byte (a terminal's erase key).
    void chop();
    // Scrubs the contents; the block stays for reuse.
    void clear();

    // Exact, case-sensitive comparison that does not stop at the first difference.
    bool equals(const SecureBuffer& other) const;
    // Into the caller's passphrase block: the contents NUL-terminated (the caller has refused
    // anything longer than kPassphraseMax), the rest of the block zeroed.
    void copyToPassphraseBuffer(char* buffer) const;

  private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Overwrites memory that held a secret; not optimised away.
VXF_API void scrubMemory(void* area, std::size_t length);
