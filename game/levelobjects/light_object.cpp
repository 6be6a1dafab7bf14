/*
 * Turns a level object's properties and placement into a Direct3D light and hands it to the
 * renderer. Init fills m_light completely before submitting it, and keeps the slot it gets back in
 * m_index. Remove uses that slot to switch the light off before the base removal.
 */
#include "game/levelobjects/light_object.h"

#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry LightObject::CLASS(LightObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(LightObject), 1, Object::CLASSV(Object), "LightObject"},
    SAVE_MEMBER(LightObject, m_light, SAVE_DATA, nullptr),
    SAVE_MEMBER(LightObject, m_index, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kMaxIntensity = 4.0f;
constexpr float kRange = 1000000.0f;

RenderSystem* Renderer() {
    Game* game = g_game;
    return game != nullptr ? game->m_render : nullptr;
}

}  // namespace

void LightObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    // With no properties at all the light is pure red at intensity 1.
    float red = 255.0f, green = 0.0f, blue = 0.0f, intensity = 1.0f;
    props.Float("RedValue", red, &red);
    props.Float("GreenValue", green, &green);
    props.Float("BlueValue", blue, &blue);
    props.Float("Intensity", intensity, &intensity);
    if (intensity > kMaxIntensity) intensity = kMaxIntensity;
    // Folds the 0 to 255 colour scale and the intensity into one factor: red 255 at intensity 2
    // becomes 2.0, and the cap above limits it to 4.0.
    const float k = intensity / 255.0f;
    const D3D9_ColorValue colour{red * k, green * k, blue * k, 1.0f};
    const D3D9_ColorValue none{0.0f, 0.0f, 0.0f, 0.0f};
    // Shared by the three switches below; each read passes its own default of 0, so one answer
    // does not carry into the next.
    int32_t on = 0;
    props.Int("AffectDiffuse", 0, &on);
    m_light.diffuse = on != 0 ? colour : none;
    props.Int("AffectSpecular", 0, &on);
    m_light.specular = on != 0 ? colour : none;
    props.Int("AmbientOnly", 0, &on);
    m_light.ambient = on != 0 ? colour : none;
    float halfRange = 0.0f;
    props.Float("HalfRange", 0.0f, &halfRange);
    // At the half range the light is at half strength: 50 gives 0.02, and with attenuation0 at 1,
    // 1 / (1 + 0.02 * 50) = 0.5. An Attenuation1 property overrides the derived value.
    props.Float("Attenuation1", halfRange != 0.0f ? 1.0f / halfRange : 0.0f, &m_light.attenuation1);
    // Exactly zero attenuation selects a directional light, so this has to follow the read above.
    m_light.type = m_light.attenuation1 == 0.0f ? D3DLIGHT_DIRECTIONAL : D3DLIGHT_POINT;

    GetLocation(m_light.position);
    KIV_Matrix transform;
    GetTransform(&transform);
    // Elements 2, 6 and 10 form the matrix's third column.
    for (int i = 0; i < 3; ++i) m_light.direction[i] = -transform.m[4 * i + 2];  // the negated up axis
    m_light.range = kRange;
    m_light.falloff = 0.0f;
    m_light.attenuation0 = 1.0f;
    m_light.attenuation2 = 0.0f;
    m_light.theta = m_light.phi = 0.0f;
    RenderSystem* render = Renderer();
    // The renderer is given -1 instead of an existing slot, and its answer is kept for Remove.
    // Without a renderer the index stays -1.
    m_index = render != nullptr ? render->SetLight(-1, &m_light) : -1;
    SetVisible(false);
}

void LightObject::Remove() {
    if (m_index != -1) {
        if (RenderSystem* render = Renderer()) render->DisableLight(m_index);
        // Forgetting the slot keeps a second Remove from disabling it again.
        m_index = -1;
    }
    Object::Remove();
}

// A light: no body in the world.
void LightObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x4000;
    desc->noSimulation = 1;
}
