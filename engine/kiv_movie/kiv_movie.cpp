#include "engine/kiv_movie/kiv_movie.h"

KIV_MovieManager* KIV_MovieManager::Acquire() {
    return KIV_UseCounted<KIV_MovieManager>::Acquire();
}

void KIV_MovieManager::Release() {
    KIV_UseCounted<KIV_MovieManager>::Release(this);
}
