/*
 * Keeps the level's cube maps fresh while drawing for no more than one marker a frame. A marker's
 * timer opens a cycle, and while the cycle is open Update bids for the shared g_chosen.
 * RenderEnvironmentMaps walks the level's list, takes the winning bid and has that marker draw the
 * faces in its mask, which then shifts on. Other code finds the nearest marker and asks for its
 * cube. The two file-level pointers do not own their markers, so a marker that goes away has to
 * clear them.
 */
#include "game/render/env_map_object.h"

#include <cmath>
#include <cstdlib>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry EnvMapObject::CLASS(EnvMapObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(EnvMapObject), 1, Object::CLASSV(Object), "EnvMapObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Bits of the face mask, one per cube face: bit 0 is face 0 and bit 5 (32) is face 5, so 63 holds
// all six.
constexpr uint32_t kFirstFace = 1;
constexpr uint32_t kAllFaces = 63;
constexpr uint32_t kLastFace = 32;
constexpr uint32_t kFormat32 = 0;  // A8R8G8B8
constexpr uint32_t kFormat16 = 5;  // R5G6B5

// The marker chosen to draw in this frame, and the one drawn last with its mask.
EnvMapObject* g_chosen = nullptr;
EnvMapObject* g_lastDrawn = nullptr;
uint32_t g_lastMask = 0;

KIV_List* EnvironmentMaps() {
    Game* game = g_game;
    return game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ENV_MAPS)
                                                         : nullptr;
}

// floor(log2 |size|), 0 below 2, at most the device's largest texture.
int32_t SizeExponent(int32_t size) {
    // Widened to 64 bits before negating, so the smallest int32_t does not overflow. Sizes are
    // rounded down to a power of two: 128 gives 7, 100 gives 6, and -100 counts as 100.
    uint32_t v = size < 0 ? uint32_t(-int64_t(size)) : uint32_t(size);
    int32_t e = 0;
    while (v >= 2) {
        v >>= 1;
        ++e;
    }
    const GFX_Device* device = g_game != nullptr ? g_game->GetDevice() : GFX_Device::GetInstance();
    const uint32_t largest = device != nullptr ? device->GetCaps().maxTextureWidth : 0;
    // With no device, or a limit of 0, the exponent stays uncapped. A limit of 4096 gives top =
    // 12; the 64-bit shift keeps the comparison valid up to the largest uint32_t.
    if (largest > 0) {
        int32_t top = 0;
        while ((uint64_t(1) << (top + 1)) <= largest) ++top;
        if (e > top) e = top;
    }
    return e;
}

}  // namespace

EnvMapObject::~EnvMapObject() {
    // Without this the next RenderEnvironmentMaps could draw through a pointer to a destroyed
    // marker.
    if (g_chosen == this) g_chosen = nullptr;
    if (g_lastDrawn == this) g_lastDrawn = nullptr;
    if (GFX_Device* device = GFX_Device::GetInstance()) device->ReleaseTexture(&m_texture, false);
}

void EnvMapObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    m_textureExists = 0;
    m_cycle = 0;
    m_texture = GFX_Texture{};
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    if (objects != nullptr) AddToList(objects->GetList(OBJLIST_EXTRA_GRAVITY));
    const LevelProps props(this, propertyTable, instanceValues);
    int32_t size = 128, bits = 32;
    props.Int("EnvMapSize", 128, &size);
    props.Int("EnvMapBpp", 32, &bits);
    props.Float("EnvMapFreq", 60.0f, &m_rate);
    props.Float("EnvMapNearClip", 2.5f, &m_nearClip);
    m_texture.name = "cubemap_texture";
    m_texture.tag = 127;
    m_texture.flags = GFX_TEX_CUBE | GFX_TEX_RENDER_TARGET;
    // The texture record holds its sides as powers of two, so 128 is stored as 7. Both sides take
    // the same value because cube faces are square.
    m_texture.width = m_texture.height = SizeExponent(size);
    // Only 32 selects the 32-bit format; any other value, 24 included, gets the 16-bit one.
    m_texture.sourceFormat = m_texture.deviceFormat = bits == 32 ? kFormat32 : kFormat16;
    m_passFlags = kPassFlags;
    if (objects != nullptr) AddToList(objects->GetList(OBJLIST_ENV_MAPS));
    // An open cycle lets the marker bid at its first Update instead of waiting for the timer to
    // reach 1.
    StartCycle(kFirstFace);
    SetVisible(false);
}

// A marker: no body in the world.
void EnvMapObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    // Set after the base class's call, so that nothing it writes replaces these values.
    desc->startKeyframed = 1;
    desc->fixed = 1;
    desc->noSimulation = 1;
    desc->collisionFilterInfo = 0x4000;
}

void EnvMapObject::StartCycle(uint32_t mask) {
    m_cycle = 1;
    m_faceMask = mask;
}

void EnvMapObject::Update() {
    // The timer runs on during a cycle and goes back to 0 only in RenderCubeMap. At a rate of 0.5
    // it reaches 1 after two seconds. Between markers of equal rate, the one in the lead keeps it
    // until its last face is drawn, and then the other gets its turn.
    m_timer += g_kivClock.dt * m_rate;
    // A cycle already open is left alone, or its mask would fall back to face 0 before the later
    // faces were drawn.
    if (m_timer >= 1.0f && !m_cycle) StartCycle(kFirstFace);
    // 3: the most overdue marker draws.
    if (m_cycle && (g_chosen == nullptr || m_timer >= g_chosen->m_timer)) g_chosen = this;
}

void EnvMapObject::Remove() {
    if (!IsAlive()) return;
    ReleaseCube();
    // Both pointers are dropped before the base class removes the object, so a bid made earlier in
    // the frame cannot be drawn afterwards.
    if (g_chosen == this) g_chosen = nullptr;
    if (g_lastDrawn == this) g_lastDrawn = nullptr;
    if (KIV_List* maps = EnvironmentMaps()) RemoveFromList(maps);
    Object::Remove();
}

void EnvMapObject::ReleaseCube() {
    GFX_Device* device = g_game != nullptr ? g_game->GetDevice() : GFX_Device::GetInstance();
    if (device != nullptr) device->ReleaseTexture(&m_texture, false);
    m_textureExists = 0;
}

void EnvMapObject::RestartAfterReset() {
    ReleaseCube();
    StartCycle(kFirstFace);
}

void EnvMapObject::RenderCubeMap() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr || game->m_render == nullptr) return;
    // 1: a new cube draws every face, then finishes the cycle.
    if (!m_textureExists) {
        // On failure the cycle stays open and the timer is not reset, so the marker goes on
        // bidding and tries again when it next wins.
        if (!device->CreateTexture(&m_texture)) return;
        m_textureExists = 1;
        StartCycle(kAllFaces);
        m_timer = 0.0f;
    }
    // Kept before the mask moves on, since GetLastDrawnEnvironmentMap reports the faces drawn and
    // not those to come.
    g_lastMask = m_faceMask;
    float at[3];
    GetLocation(at);
    game->m_render->RenderCubeFaces(at, &m_texture, m_nearClip, m_passFlags, m_faceMask);
    // True once no face below 5 is left. The mask runs 1, 2, 4, 8, 16, 32 in a timed cycle and 63,
    // 62, 60, 56, 48, 32 for a new cube. Bit 5 is taken out before the shift so that it never
    // becomes bit 6.
    const bool last = (m_faceMask & (kLastFace - 1)) == 0;
    m_faceMask = (m_faceMask & ~kLastFace) << 1;
    if (last) {
        m_cycle = 0;
        m_timer = 0.0f;
    }
}

// --- The level's environment maps ------------------------------------------------------------------

void RenderEnvironmentMaps(int) {
    KIV_List* maps = EnvironmentMaps();
    if (maps != nullptr) {
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(maps, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
            static_cast<Object*>(v)->Process();
    }
    EnvMapObject* chosen = g_chosen;
    // Emptied before drawing, so the next frame's bids start afresh. With no bid at all,
    // g_lastDrawn keeps the marker of an earlier frame.
    g_chosen = nullptr;
    if (chosen == nullptr) return;
    g_lastDrawn = chosen;
    chosen->RenderCubeMap();
}

void ReleaseEnvironmentMaps() {
    KIV_List* maps = EnvironmentMaps();
    if (maps == nullptr) return;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(maps, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        static_cast<EnvMapObject*>(v)->RestartAfterReset();
    }
}

EnvMapObject* GetNearestEnvironmentMap(Object* object) {
    KIV_List* maps = EnvironmentMaps();
    if (maps == nullptr) return nullptr;
    float centre[3] = {};
    if (object != nullptr) object->GetBoundingSphere(centre, nullptr, true);
    EnvMapObject* nearest = nullptr;
    float best = 0.0f;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(maps, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        auto* map = static_cast<EnvMapObject*>(v);
        // With no object to measure from, the first marker on the list is the answer, and Stop
        // closes the walk that is left early.
        if (object == nullptr) {
            KIV_ListIterator::Stop(&it);
            return map;
        }
        float at[3];
        map->GetLocation(at);
        const float d = (at[0] - centre[0]) * (at[0] - centre[0]) +
                        (at[1] - centre[1]) * (at[1] - centre[1]) + (at[2] - centre[2]) * (at[2] - centre[2]);
        // Squared distances order the markers as well as true ones, without a square root. On a
        // tie the marker earlier in the list stays.
        if (nearest == nullptr || d < best) {
            nearest = map;
            best = d;
        }
    }
    return nearest;
}

GFX_Texture* GetEnvironmentMapTexture(EnvMapObject* map) {
    return map != nullptr ? map->GetCube() : nullptr;
}

EnvMapObject* GetLastDrawnEnvironmentMap(uint32_t* faceMask) {
    if (faceMask != nullptr) *faceMask = g_lastMask;
    return g_lastDrawn;
}
