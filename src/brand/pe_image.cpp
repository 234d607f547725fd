#include "brand/pe_image.h"

#include <algorithm>

namespace brand {

namespace {

const size_t kCoffSize = 20;
const size_t kSectionHeaderSize = 40;
// Offsets in the optional header.
const size_t kSizeOfInitializedData = 8;
const size_t kSectionAlignment = 32;
const size_t kFileAlignment = 36;
const size_t kSizeOfImage = 56;
const size_t kCheckSum = 64;
const size_t kSubsystem = 68;
// The largest file alignment a loader takes; larger ones are damage.
const uint32_t kMostFileAlignment = 0x10000;
// Larger files are no launcher; every offset of a smaller one fits 32 bits.
const size_t kMostFileSize = 0x40000000;

bool powerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

size_t peHeader(const Bytes& file) {
    uint16_t mz = 0;
    uint32_t at = 0, signature = 0;
    if (!read16(file, 0, mz) || mz != 0x5A4D || !read32(file, 0x3C, at) || !read32(file, at, signature) ||
        signature != 0x00004550)
        return 0;
    return at;
}

}  // namespace

size_t checksumField(const Bytes& file) {
    const size_t pe = peHeader(file);
    if (pe == 0 || !inside(file, pe + 4 + kCoffSize + kCheckSum, 4)) return 0;
    return pe + 4 + kCoffSize + kCheckSum;
}

void updateChecksum(Bytes& file) {
    const size_t field = checksumField(file);
    if (field == 0) return;
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        uint32_t word = static_cast<unsigned char>(file[i]);
        if (i + 1 < file.size()) word |= static_cast<uint32_t>(static_cast<unsigned char>(file[i + 1])) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    put32(file, field, static_cast<uint32_t>(sum + file.size()));
}

bool PeImage::parse(const Bytes& file, std::string& error) {
    file_ = file;
    sections_.clear();
    if (file.size() > kMostFileSize) {
        error = "not a Windows executable: larger than 1 GiB";
        return false;
    }
    const size_t pe = peHeader(file);
    if (pe == 0) {
        error = "not a Windows executable";
        return false;
    }
    coffHeader_ = pe + 4;
    optionalHeader_ = coffHeader_ + kCoffSize;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!read16(file, coffHeader_, machine_) || !read16(file, coffHeader_ + 2, sectionCount) ||
        !read16(file, coffHeader_ + 16, optionalSize) || !read16(file, optionalHeader_, magic) ||
        !inside(file, optionalHeader_, optionalSize)) {
        error = "not a Windows executable: headers cut short";
        return false;
    }
    if (magic != 0x10B && magic != 0x20B) {
        error = "not a Windows executable: unknown optional header";
        return false;
    }
    wide_ = magic == 0x20B;
    dataDirectories_ = optionalHeader_ + (wide_ ? 112 : 96);
    if (!read32(file, dataDirectories_ - 4, directoryCount_) || directoryCount_ <= kDirectoryRelocation ||
        dataDirectories_ + directoryCount_ * 8ull > optionalHeader_ + optionalSize) {
        error = "not a Windows executable: no data directories";
        return false;
    }
    read32(file, optionalHeader_ + kFileAlignment, fileAlignment_);
    read32(file, optionalHeader_ + kSectionAlignment, sectionAlignment_);
    if (!powerOfTwo(fileAlignment_) || fileAlignment_ > kMostFileAlignment || !powerOfTwo(sectionAlignment_)) {
        error = "not a Windows executable: damaged alignment";
        return false;
    }
    const size_t table = optionalHeader_ + optionalSize;
    if (sectionCount == 0 || !inside(file, table, sectionCount * kSectionHeaderSize)) {
        error = "not a Windows executable: section table cut short";
        return false;
    }
    headersEnd_ = table + sectionCount * kSectionHeaderSize;
    imageEnd_ = 0;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Section s;
        s.headerOffset = table + i * kSectionHeaderSize;
        s.name = file.substr(s.headerOffset, 8);
        s.name = s.name.substr(0, s.name.find('\0'));
        read32(file, s.headerOffset + 8, s.virtualSize);
        read32(file, s.headerOffset + 12, s.virtualAddress);
        read32(file, s.headerOffset + 16, s.rawSize);
        read32(file, s.headerOffset + 20, s.rawPointer);
        // A section without data conventionally points at 0; any pointer
        // must lie in the file.
        if (!inside(file, s.rawPointer, s.rawSize)) {
            error = "not a Windows executable: section " + s.name + " beyond the end of the file";
            return false;
        }
        if (s.rawSize != 0) imageEnd_ = std::max(imageEnd_, s.rawPointer + s.rawSize);
        sections_.push_back(s);
    }
    return true;
}

uint16_t PeImage::subsystem() const {
    uint16_t value = 0;
    read16(file_, optionalHeader_ + kSubsystem, value);
    return value;
}

uint32_t PeImage::timeStamp() const {
    uint32_t value = 0;
    read32(file_, coffHeader_ + 4, value);
    return value;
}

uint32_t PeImage::directoryRva(int index) const {
    uint32_t value = 0;
    read32(file_, directoryField(index), value);
    return value;
}

uint32_t PeImage::directorySize(int index) const {
    uint32_t value = 0;
    read32(file_, directoryField(index) + 4, value);
    return value;
}

bool PeImage::fileOffset(uint32_t rva, uint32_t size, size_t& offset) const {
    for (const Section& s : sections_) {
        // Only bytes the file holds: not the zero-filled tail of a section.
        if (rva >= s.virtualAddress && uint64_t{rva - s.virtualAddress} + size <= s.rawSize) {
            offset = s.rawPointer + (rva - s.virtualAddress);
            return inside(file_, offset, size);
        }
    }
    return false;
}

int PeImage::resourceSection() const {
    const uint32_t rva = directoryRva(kDirectoryResource);
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].virtualAddress == rva && directorySize(kDirectoryResource) != 0) return static_cast<int>(i);
    }
    return -1;
}

bool PeImage::readResources(std::vector<Resource>& resources, std::string& error) const {
    const int index = resourceSection();
    if (index < 0) {
        error = "the executable has no resource section";
        return false;
    }
    const Section& s = sections_[static_cast<size_t>(index)];
    return brand::readResources(file_, s.rawPointer, s.virtualSize != 0 ? std::min(s.rawSize, s.virtualSize) : s.rawSize, *this,
                                resources, error);
}

Bytes PeImage::appendedData() const {
    size_t end = file_.size();
    const uint32_t signature = directoryRva(kDirectorySecurity);  // a file offset, not an address
    if (signature >= imageEnd_ && signature < end && directorySize(kDirectorySecurity) != 0) end = signature;
    uint32_t symbols = 0;
    read32(file_, coffHeader_ + 8, symbols);
    if (symbols >= imageEnd_ && symbols < end) end = symbols;  // a symbol table is no appended data
    return end > imageEnd_ ? file_.substr(imageEnd_, end - imageEnd_) : Bytes();
}

bool PeImage::rebuild(const std::vector<Resource>& resources, const Bytes& appended, Bytes& out,
                      std::string& error) const {
    out.clear();
    const int index = resourceSection();
    if (index < 0) {
        error = "the executable has no resource section";
        return false;
    }
    // The sections after the resources must be free to move: only base
    // relocations (their content does not depend on where they lie) may.
    const size_t first = static_cast<size_t>(index);
    for (size_t i = first + 1; i < sections_.size(); ++i) {
        const bool relocations = sections_[i].virtualAddress == directoryRva(kDirectoryRelocation);
        if (!relocations || sections_[i].virtualAddress < sections_[first].virtualAddress) {
            error = "the resource section is not the last one before the relocations";
            return false;
        }
    }
    const Section& resource = sections_[first];
    // Everything before the resources is kept as it is: the headers and the
    // data of every earlier section must lie there.
    if (resource.rawPointer < headersEnd_) {
        error = "damaged executable: the resource section overlaps the headers";
        return false;
    }
    for (size_t i = 0; i < first; ++i) {
        if (sections_[i].rawSize != 0 &&
            uint64_t{sections_[i].rawPointer} + sections_[i].rawSize > resource.rawPointer) {
            error = "damaged executable: section " + sections_[i].name + " overlaps the resources";
            return false;
        }
    }
    const Bytes data = writeResources(resources, resource.virtualAddress);

    // The new layout, in 64 bits until it is known to fit the header fields.
    std::vector<Section> layout;
    uint64_t rawEnd = resource.rawPointer;
    uint64_t virtualEnd = resource.virtualAddress;
    for (size_t i = first; i < sections_.size(); ++i) {
        Section moved = sections_[i];
        const uint64_t virtualSize = i == first ? data.size() : moved.virtualSize;
        const uint64_t rawSize =
            i == first ? (virtualSize + fileAlignment_ - 1) / fileAlignment_ * fileAlignment_ : moved.rawSize;
        const uint64_t address =
            i == first ? virtualEnd : (virtualEnd + sectionAlignment_ - 1) / sectionAlignment_ * sectionAlignment_;
        if (virtualSize > kMostFileSize || rawEnd + rawSize > kMostFileSize ||
            address + virtualSize + sectionAlignment_ > 0xFFFFFFFFull) {
            error = "the rebuilt executable would be larger than 1 GiB";
            return false;
        }
        moved.virtualSize = static_cast<uint32_t>(virtualSize);
        moved.rawSize = static_cast<uint32_t>(rawSize);
        moved.virtualAddress = static_cast<uint32_t>(address);
        moved.rawPointer = static_cast<uint32_t>(rawEnd);
        layout.push_back(moved);
        rawEnd += rawSize;
        virtualEnd = address + virtualSize;
    }
    if (rawEnd + appended.size() > kMostFileSize) {
        error = "the rebuilt executable would be larger than 1 GiB";
        return false;
    }
    const int64_t rawGrowth = static_cast<int64_t>(layout.front().rawSize) - resource.rawSize;

    out = file_.substr(0, resource.rawPointer);
    out += data;
    out.resize(static_cast<size_t>(uint64_t{layout.front().rawPointer} + layout.front().rawSize), '\0');
    for (size_t i = first + 1; i < sections_.size(); ++i) {
        // Checked by parse(): the old data lies in the file.
        if (sections_[i].rawSize != 0) out += file_.substr(sections_[i].rawPointer, sections_[i].rawSize);
    }
    out.resize(static_cast<size_t>(rawEnd), '\0');
    out += appended;

    for (size_t i = 0; i < layout.size(); ++i) {
        const Section& s = layout[i];
        put32(out, s.headerOffset + 8, s.virtualSize);
        put32(out, s.headerOffset + 12, s.virtualAddress);
        put32(out, s.headerOffset + 16, s.rawSize);
        put32(out, s.headerOffset + 20, s.rawPointer);
        if (i > 0 && sections_[first + i].virtualAddress == directoryRva(kDirectoryRelocation))
            put32(out, directoryField(kDirectoryRelocation), s.virtualAddress);  // moved along
    }
    const Section& last = layout.back();
    put32(out, directoryField(kDirectoryResource) + 4, layout.front().virtualSize);
    put32(out, optionalHeader_ + kSizeOfImage, alignUp(last.virtualAddress + last.virtualSize, sectionAlignment_));
    uint32_t initialized = 0;
    read32(file_, optionalHeader_ + kSizeOfInitializedData, initialized);
    put32(out, optionalHeader_ + kSizeOfInitializedData, static_cast<uint32_t>(initialized + rawGrowth));
    // No signature, no symbol table: they belonged to the old bytes.
    put32(out, directoryField(kDirectorySecurity), 0);
    put32(out, directoryField(kDirectorySecurity) + 4, 0);
    put32(out, coffHeader_ + 8, 0);
    put32(out, coffHeader_ + 12, 0);
    put32(out, optionalHeader_ + kCheckSum, 0);
    return true;
}

void PeImage::setSubsystem(Bytes& out, uint16_t subsystem) const { put16(out, optionalHeader_ + kSubsystem, subsystem); }

void PeImage::setTimeStamp(Bytes& out, uint32_t seconds) const { put32(out, coffHeader_ + 4, seconds); }

}  // namespace brand
