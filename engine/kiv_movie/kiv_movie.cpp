#include "engine/kiv_movie/kiv_movie.h"

KIV_MovieManager* KIV_MovieManager::s_instance = nullptr;

KIV_MovieManager* KIV_MovieManager::Acquire() {
    if (s_instance == nullptr) s_instance = new KIV_MovieManager();
    ++s_instance->m_useCount;
    return s_instance;
}

void KIV_MovieManager::Release() {
    if (--m_useCount > 0) return;
    if (s_instance == this) s_instance = nullptr;
    delete this;
}
