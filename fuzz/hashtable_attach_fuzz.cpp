// Attaches string hash tables to arbitrary images and looks names up in the
// ones that are accepted. Every payload handed out is read whole, so a chain
// walk that strays outside the image shows up under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/containers/kiv_hashtable.h"
#include "engine/core/kiv_debug.h"

namespace {

struct Probe {
    uint32_t payloadSize;
    uint32_t sum;
};

// Reads every payload byte and accepts the payload when its first byte equals
// the name's first character, so that walks go on along the chains.
int ReadPayload(void* userData, const char* name, const void* payload) {
    auto* probe = static_cast<Probe*>(userData);
    const auto* bytes = static_cast<const uint8_t*>(payload);
    for (uint32_t i = 0; i < probe->payloadSize; ++i) probe->sum += bytes[i];
    return probe->payloadSize > 0 && bytes[0] == uint8_t(name[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // refusals are expected by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table is bound to a writable image of exactly the input's size.
    auto* image = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(image, data, size);

    KIV_HashTable table;
    Probe probe{0, 0};
    table.m_compare = ReadPayload;
    table.m_userData = &probe;
    size_t used = KIV_HashTable::Attach(image, size, &table);
    if (used != 0) {
        if (used > size || !table.m_attached) std::abort();
        probe.payloadSize = table.m_payloadSize;
        // Names built from the input's bytes reach many buckets, including
        // characters above 127.
        std::string name;
        for (size_t i = 0; i < size && i < 256; ++i) {
            name.push_back(char(data[i] == 0 ? 'x' : data[i]));
            (void)KIV_HashTable::Find(&table, name.c_str());
            (void)KIV_HashTable::FindIndex(name.c_str() + name.size() - 1, &table);
        }
        if (KIV_HashTable::Clear(&table)) std::abort();  // an attached table is never cleared
    }
    std::free(image);
    return 0;
}
