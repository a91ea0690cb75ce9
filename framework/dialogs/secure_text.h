// Secret text (passphrases) on its way from a view to a dialog: kept in an engine secure block
// (locked, scrubbed on release), never in a QString or std::string.
#pragma once

#include "framework_export.h"

#include <cstddef>
#include <cstdint>

class VXF_API SecureText {
  public:
    SecureText() = default;
    explicit SecureText(const char* bytes, std::size_t length);
    ~SecureText();
    SecureText(SecureText&& other) noexcept;
    SecureText& operator=(SecureText&& other) noexcept;
    SecureText(const SecureText&) = delete;
    SecureText& operator=(const SecureText&) = delete;

    const char* data() const { return m_data ? m_data : ""; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // False when the secure block could not be obtained; the text then stays as it was.
    bool append(char c);
    bool append(const char* bytes, std::size_t length);
    // Removes the last byte (a terminal's erase key).
    void chop();
    void clear();

    // Exact, case-sensitive comparison that does not stop at the first difference.
    bool equals(const SecureText& other) const;

    // The caller's passphrase buffer: a 256-byte secure block receiving a NUL-terminated string
    // of at most 255 bytes. The unused rest of the buffer is zeroed.
    static constexpr std::size_t kPassphraseBuffer = 256;
    // The longest passphrase an archive or text block takes, in bytes.
    static constexpr std::size_t kPassphraseMax = kPassphraseBuffer - 1;
    void copyToPassphraseBuffer(char* buffer) const;

  private:
    bool reserve(std::size_t capacity);
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Overwrites memory that held a secret; not optimised away.
VXF_API void scrubMemory(void* area, std::size_t length);
