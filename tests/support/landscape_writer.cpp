#include "tests/support/landscape_writer.h"

#include <cstring>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

}  // namespace

std::vector<uint8_t> WriteLandscapeChunk(const LandscapeSpec& spec) {
    const uint32_t skinBytes = uint32_t(spec.skinImage.size());
    const uint32_t g = (skinBytes + 3u) & ~3u;
    std::vector<uint8_t> out;
    PutU32(out, g);
    out.insert(out.end(), spec.skinImage.begin(), spec.skinImage.end());
    out.resize(4 + size_t(g), 0);
    PutU32(out, 0);  // reserved
    PutU32(out, uint32_t(spec.nx));
    PutU32(out, uint32_t(spec.ny));
    PutU32(out, uint32_t(spec.nz));
    for (int i = 0; i < 3; ++i) PutFloat(out, spec.min[i]);
    for (int i = 0; i < 3; ++i) PutFloat(out, spec.max[i]);
    PutFloat(out, spec.cellSize);
    const size_t cells = size_t(spec.nx > 0 ? spec.nx : 0) * size_t(spec.ny > 0 ? spec.ny : 0) *
                         size_t(spec.nz > 0 ? spec.nz : 0);
    for (const LandscapeMeshCells& mesh : spec.meshes) {
        std::vector<uint32_t> indices;
        for (size_t c = 0; c < cells; ++c) {
            const std::vector<uint32_t>* list = c < mesh.cells.size() ? &mesh.cells[c] : nullptr;
            PutU32(out, uint32_t(indices.size()));
            PutU32(out, list != nullptr ? uint32_t(list->size()) : 0u);
            if (list != nullptr) indices.insert(indices.end(), list->begin(), list->end());
        }
        for (uint32_t index : indices) PutU32(out, index);
    }
    return out;
}

uint32_t LandscapeGridHeaderOffset(const std::vector<uint8_t>& payload) {
    uint32_t g = 0;
    if (payload.size() >= 4) std::memcpy(&g, payload.data(), 4);
    return 4 + g;
}
