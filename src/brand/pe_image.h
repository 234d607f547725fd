// A Windows executable read into memory: its headers, sections, the data
// appended after the last section, and the changes a branded copy needs.
// Portable: no Windows API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brand/bytes.h"
#include "brand/resource_tree.h"

namespace brand {

struct Section {
    std::string name;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    size_t headerOffset = 0;  // of its entry in the section table
};

enum : uint16_t { kSubsystemWindows = 2, kSubsystemConsole = 3 };
enum : uint16_t { kMachineI386 = 0x14C, kMachineAmd64 = 0x8664 };

class PeImage : public AddressMap {
public:
    // False with a reason when the bytes are no executable this tool can
    // rewrite.
    bool parse(const Bytes& file, std::string& error);

    const Bytes& file() const { return file_; }
    uint16_t machine() const { return machine_; }
    uint16_t subsystem() const;
    uint32_t timeStamp() const;

    bool fileOffset(uint32_t rva, uint32_t size, size_t& offset) const override;

    bool readResources(std::vector<Resource>& resources, std::string& error) const;
    // The bytes after the last section and before a signature, if any.
    Bytes appendedData() const;

    // The new file: the resources in place of the old ones (the resource
    // section grows or shrinks; a relocation section after it moves along),
    // then `appended`. The signature, symbol table and checksum of the old
    // file are dropped; call finish() for the checksum.
    bool rebuild(const std::vector<Resource>& resources, const Bytes& appended, Bytes& out,
                 std::string& error) const;

    // Header fields of a rebuilt file.
    void setSubsystem(Bytes& out, uint16_t subsystem) const;
    void setTimeStamp(Bytes& out, uint32_t seconds) const;

private:
    uint32_t directoryRva(int index) const;
    uint32_t directorySize(int index) const;
    size_t directoryField(int index) const { return dataDirectories_ + static_cast<size_t>(index) * 8; }
    int resourceSection() const;

    Bytes file_;
    uint16_t machine_ = 0;
    bool wide_ = false;  // 64-bit optional header
    size_t coffHeader_ = 0;
    size_t optionalHeader_ = 0;
    size_t dataDirectories_ = 0;
    size_t headersEnd_ = 0;  // the end of the section table
    uint32_t directoryCount_ = 0;
    uint32_t fileAlignment_ = 0;
    uint32_t sectionAlignment_ = 0;
    uint32_t imageEnd_ = 0;  // end of the last section's data in the file
    std::vector<Section> sections_;
};

// The header checksum of an executable, computed as the loader checks it,
// written into its field.
void updateChecksum(Bytes& file);
// The checksum field's offset; 0 when the bytes are no executable.
size_t checksumField(const Bytes& file);

// Data directory indexes.
enum : int { kDirectoryResource = 2, kDirectorySecurity = 4, kDirectoryRelocation = 5 };

}  // namespace brand
