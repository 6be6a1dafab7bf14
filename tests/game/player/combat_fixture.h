// Weapons, projectiles and damage in a running Game with a physics world:
// targets that record what hurts them, a player whose bones the weapons lock
// to, and templates of weapons and projectiles with named bones.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/objects/object_system.h"
#include "game/physics/shape_codes.h"
#include "game/player/player_object.h"
#include "game/player/weapon_bag.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_shape.h"
#include "tests/game/levelobjects/level_world_fixture.h"

// A damageable object that records every damage record it receives; its
// inner sphere is its location with the radius the test gives.
class HitTarget : public Object {
  public:
    bool IsCharacter() override { return character; }
    void GetInnerSphere(float* centre, float* radius, bool) override {
        GetLocation(centre);
        if (radius != nullptr) *radius = innerRadius;
    }
    void Damage(DamageRecord* record) override {
        records.push_back(*record);
        Object::Damage(record);
    }
    float Taken() const {
        float sum = 0.0f;
        for (const DamageRecord& r : records) sum += r.amount;
        return sum;
    }

    bool character = false;
    float innerRadius = 0.0f;
    std::vector<DamageRecord> records;
};

class CombatTest : public LevelWorldTest {
  protected:
    void SetUp() override {
        LevelWorldTest::SetUp();
        PointsFor("trotter", &m_playerPoints);
        // The level's weapon limits.
        GameWeapon* w = m_game->m_globalWeapons;
        w[WEAPON_MACHINEGUN].maxClip = 20;
        w[WEAPON_MACHINEGUN].maxAmmo = 100;
        w[WEAPON_RIFLE].maxClip = 10;
        w[WEAPON_RIFLE].maxAmmo = 50;
        w[WEAPON_VINDALOO].maxClip = 4;
        w[WEAPON_VINDALOO].maxAmmo = 20;
        w[WEAPON_SNIPERGUN].maxClip = 5;
        w[WEAPON_SNIPERGUN].range = 100.0f;
        w[WEAPON_SHARKGUN].maxClip = 5;
        for (int kind = WEAPON_FIRST_SPECIAL; kind <= WEAPON_LAST_SPECIAL; ++kind) w[kind].maxAmmo = 5;
        w[WEAPON_GUYFAWKES].maxAmmo = 3;
    }
    void TearDown() override {
        for (Object* held : m_held) held->DropReference();
        m_held.clear();
        m_game->m_player = nullptr;
        LevelWorldTest::TearDown();
    }

    // Keeps the object until the end of the test, so that it may be looked at after it left play.
    template <class T>
    T* Held(T* object) {
        if (object != nullptr) m_held.push_back(object->AddReference());
        return object;
    }

    // Templates named after their property tables.
    void Templates(const std::vector<std::pair<std::string, std::vector<PropValue>>>& specs) {
        std::vector<PropertyTableSpec> tables;
        std::vector<TemplateSpec> templates;
        for (const auto& [name, values] : specs) {
            tables.push_back({name + "_props", values});
            templates.push_back({name, {}, {}, name + "_props"});
        }
        ASSERT_TRUE(LoadTemplates(tables, templates));
    }

    // A target at the point in the damageable and hittable lists; with a
    // half size, a fixed box body of that half size that rays hit.
    HitTarget* Target(float x, float y, float z, float half = 0.0f) {
        auto* target = Make<HitTarget>(nullptr, x, y, z);
        if (half > 0.0f) GiveBox(target, half);
        target->AddToList(List(OBJLIST_TARGETS_9));
        target->AddToList(List(OBJLIST_TARGETS_10));
        return target;
    }
    // A fixed box body of the half size where the object stands, which rays
    // hit, in place of the body Init made; its shape's code says what it is:
    // the object's own body without parts, or a body part (the part number in
    // the high 16 bits).
    void GiveBox(Object* object, float half, int32_t code = SHAPE_CODE_BODY) {
        object->DropBody();
        const float extent[3] = {half, half, half};
        auto* box = new PK_BoxShape(extent);
        box->SetUserCode(code);
        PK_BodyDesc desc;
        desc.shape = box;
        desc.motion = PK_MOTION_FIXED;
        float at[3];
        object->GetLocation(at);
        PK_SetTransform(desc.transform, nullptr, at);
        PhysicsBody* body = PK_Body::Create(desc);
        box->RemoveReference();
        object->SetBody(body);
        m_physics->AddBody(body);
    }

    // The player at the point, its bag owned with its hand and throw bones;
    // it is the Game's player.
    PlayerObject* Player(float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        auto* player = Make<PlayerObject>("trotter", x, y, z);
        player->m_weaponBag.SetOwner("rhand", player, "lhand", 0);
        player->m_weaponBag.SetThrowBoneName("throw_bone");
        m_game->m_player = player;
        return player;
    }

    std::vector<Object*> m_held;
    // Named points of the player: both hands and the throw bone.
    PointSkeleton m_playerPoints{{{"rhand", 1.0f, 0.0f, 2.0f}, {"lhand", -1.0f, 0.0f, 2.0f},
                                  {"throw_bone", 0.0f, -1.0f, 3.0f}}};
};
