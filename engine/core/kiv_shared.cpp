/*
 * Forwards both records to KIV_UseCounted, whose instance pointer is separate per type, so their
 * lifetimes are independent.
 */
#include "engine/core/kiv_shared.h"

#include "engine/core/kiv_use_counted.h"

KIV_SharedState* KIV_SharedState::Acquire() {
    return KIV_UseCounted<KIV_SharedState>::Acquire();
}

void KIV_SharedState::Release(KIV_SharedState* state) {
    KIV_UseCounted<KIV_SharedState>::Release(state);
}

KIV_FileSystem* KIV_FileSystem::Acquire() {
    return KIV_UseCounted<KIV_FileSystem>::Acquire();
}

// After the last release fs dangles; a later Acquire starts afresh at one user.
void KIV_FileSystem::Release(KIV_FileSystem* fs) {
    KIV_UseCounted<KIV_FileSystem>::Release(fs);
}
