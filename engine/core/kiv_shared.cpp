#include "engine/core/kiv_shared.h"

#include <cstring>

#include "engine/core/kiv_memory.h"

namespace {
KIV_SharedState* g_sharedState = nullptr;
KIV_FileSystem* g_fileSystem = nullptr;
}  // namespace

KIV_SharedState* KIV_SharedState::Acquire() {
    if (g_sharedState == nullptr) {
        g_sharedState = static_cast<KIV_SharedState*>(
            KIV_Memory::Global().Alloc(KIV_MEM_NEW, sizeof(KIV_SharedState), 2, "new"));
        std::memset(g_sharedState, 0, sizeof(KIV_SharedState));
    }
    ++g_sharedState->m_useCount;
    return g_sharedState;
}

void KIV_SharedState::Release(KIV_SharedState* state) {
    if (state == nullptr || state != g_sharedState) return;
    if (--state->m_useCount > 0) return;
    KIV_Memory::Global().Free(state);
    g_sharedState = nullptr;
}

KIV_FileSystem* KIV_FileSystem::Acquire() {
    if (g_fileSystem == nullptr) {
        g_fileSystem = static_cast<KIV_FileSystem*>(
            KIV_Memory::Global().Alloc(KIV_MEM_FILESYS, sizeof(KIV_FileSystem), 2, "new"));
        g_fileSystem->m_useCount = 0;
    }
    ++g_fileSystem->m_useCount;
    return g_fileSystem;
}

void KIV_FileSystem::Release(KIV_FileSystem* fs) {
    if (fs == nullptr || fs != g_fileSystem) return;
    if (--fs->m_useCount > 0) return;
    KIV_Memory::Global().Free(fs);
    g_fileSystem = nullptr;
}
