// Object animation channels: starting an animation on channel 0.
//
// The channel records are set as the animation code will step them; until
// the channels are stepped and evaluated, a started animation holds its
// first frame and never reaches its end.
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_template.h"

namespace {

// The template's animation of the variant (by index, or by name with -1);
// false when the template has no such variant.
bool FindVariantAnim(const Object* object, int32_t variant, const char* name, const void** anim) {
    const ObjectTemplate* objectTemplate = object->GetTemplate();
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr) return false;
    if (variant < 0) variant = name != nullptr ? KIV_HashTable::FindIndex(name, ObjDefVariantTable(def)) : -1;
    if (variant < 0 || uint32_t(variant) >= def->m_variantCount) return false;
    TemplateVariant* variants = TemplateVariants(objectTemplate);
    *anim = variants != nullptr ? variants[variant].m_anim.Get() : nullptr;
    return true;
}

}  // namespace

bool SetAnimation(int32_t variant, Object* object, const char* name, uint32_t flags, const void*,
                  float blendTime, AnimInfo* channels, float start) {
    if (object == nullptr) return false;
    const void* anim = nullptr;
    if (!FindVariantAnim(object, variant, name, &anim)) {
        // Only a name can be missing; an index the template lacks plays nothing.
        if (variant < 0) KIV_DebugPrint("SetAnimation: Anim Not Found\n%s", name != nullptr ? name : "");
        return false;
    }
    if (channels == nullptr) channels = object->m_animInfo;
    std::memset(&channels[1], 0, sizeof(channels[1]));
    channels[1].flags = flags;
    channels[1].blendTime = blendTime;
    AnimInfo& main = channels[0];
    main.anim = anim;
    main.flags = flags | 0x1000;  // set since the last step
    main.blendTime = blendTime;
    main.weight = 1.0f;
    main.speed = 1.0f;  // speed records come with the channel step
    if ((flags & 0x800) != 0) main.time = start;
    if ((flags & 0x40000) != 0) main.time = 0.0f;
    return true;
}

int32_t Object::PlayAnimation(uint32_t flags, Object* object, int32_t variant, const char* name,
                              const void* speedRecord, float blendTime, float start, bool force) {
    if (object == nullptr) return 0;
    const void* anim = nullptr;
    const AnimInfo& main = object->m_animInfo[0];
    if (!force && main.anim != nullptr && FindVariantAnim(object, variant, name, &anim) &&
        anim == main.anim) {
        if (((main.flags ^ flags) & ANIM_BACKWARDS) == 0) return 0;
        // Reversing keeps the time where it is.
        flags &= ~(ANIM_RESTART | ANIM_JUMP_TO_END | ANIM_PHASE);
    }
    return SetAnimation(variant, object, name, flags, speedRecord, blendTime, nullptr, start) ? 1 : 0;
}

const AnimInfo* Object::GetAnimInfo(int index) const {
    if (index == 4) index = 0;
    return index >= 0 && index < 4 ? &m_animInfo[index] : nullptr;
}
