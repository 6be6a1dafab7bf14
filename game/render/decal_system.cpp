#include "game/render/decal_system.h"

#include "game/objects/object.h"

DecalSystem::DecalSystem() = default;

DecalSystem::~DecalSystem() {
    DeleteAll();
}

void DecalSystem::Render(float, int) {}

void DecalSystem::DrawDecals() {}

void DecalSystem::UpdateShadows(int) {}

void DecalSystem::DrawShadows() {}

void DecalSystem::DeleteAll() {}

void DecalSystem::Reset() {
    DeleteAll();
}

void DecalSystem::InvalidateShadowTextures() {}

void DecalSystem::RemoveReceiver(Object* object) {
    if (object != nullptr) object->SetShadowFlags(SHADOW_RECEIVER_BITS, false);
}

void DecalSystem::AssignShadowTexture(Object*) {}

void ShadowTexture::SetCaster(ShadowTexture* texture, Object* caster) {
    if (texture != nullptr) texture->caster = caster;
}

Decal* DecalSystem::AddDecal(const KIV_Matrix*, float, const char*, Object*, int32_t) {
    return nullptr;
}
