// SHA-256 of a stream of bytes: the check of a fetched runtime archive
// against the digest its application names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void update(const unsigned char* data, size_t size);
    // The 32-byte digest; the object is used up.
    std::string finish();

private:
    void block(const unsigned char* data);
    uint32_t state_[8];
    unsigned char buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};
