// A running Game with a created physics world, and small makers of bodies
// and of objects whose physics hooks the test sets.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/collision_material.h"
#include "game/physics/physics_world.h"
#include "game/physics/skin_collision.h"
#include "game/world/game.h"
#include "tests/support/fake_clock.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/temp_dir.h"

// One physics step of the tests: a sixtieth of a second.
inline constexpr float kDt = 1.0f / 60.0f;

// An object whose physics answers the test chooses, and which records what it is told.
class PhysicsObject : public Object {
  public:
    // Refusal is by address and one-sided: the other object is not told. While refuses is null, a
    // null other is what gets refused.
    bool ShouldCollide(Object* other) override { return other != refuses; }
    bool CollidesWithSelf() override { return selfCollides; }
    void GetAntiGravity(float* out) override { *out = gravityFactor; }
    // Counts the contact even when it is about to be refused, so tests can see that a refused one
    // was asked about again. Position and normal are copied; of the material just the pointer is
    // kept, for comparing.
    bool OnContact(Object* other, const float* position, const float* normal, float velocity,
                   const void* material) override {
        ++contacts;
        lastOther = other;
        lastMaterial = material;
        lastVelocity = velocity;
        for (int i = 0; i < 3; ++i) {
            lastNormal[i] = normal[i];
            lastPosition[i] = position[i];
        }
        return acceptContacts;
    }
    void OnContactRemoved(Object*, const float*, const float*) override { ++removedContacts; }
    void OnCollision(Object*, const float*, const float*, int32_t) override { ++collisions; }
    bool WantsCollisionReports() const override { return wantsReports; }
    // The flag picks which counter goes up. The counter entered_ has its underscore to stay apart
    // from the parameter, and triggerOther is overwritten on leaving as well as on entering.
    void OnTriggerVolume(bool entered, Object* other) override {
        (entered ? entered_ : left) += 1;
        triggerOther = other;
    }

    // Writes the base class's member directly, so a test can switch the state without having a
    // ragdoll.
    void SetRagdollSimulating(bool on) { m_hkSimulateEnable = on ? 1 : 0; }
    void SetDensity(float density) { m_density = density; }

    Object* refuses = nullptr;
    bool selfCollides = false;
    bool acceptContacts = true;
    bool wantsReports = true;
    float gravityFactor = 1.0f;
    int contacts = 0, removedContacts = 0, collisions = 0, entered_ = 0, left = 0;
    Object* lastOther = nullptr;
    Object* triggerOther = nullptr;
    const void* lastMaterial = nullptr;
    float lastVelocity = 0.0f;
    float lastNormal[3] = {};
    float lastPosition[3] = {};
};

// A skin model of one part: eight vertices in two sub-parts of two triangles
// each (vertices 0-3 and 4-7), whose materials are named first and second.
struct TwoSubPartModel {
    // Reads 24 floats, x y z for eight vertices, and copies them. The strings are kept as pointers
    // and must outlive the model. Members point into one another, so a copy of the struct would
    // still refer to the original's arrays.
    TwoSubPartModel(const float* corners, const char* first, const char* second, const char* skin)
        : names{nullptr, first, second} {
        for (int i = 0; i < 24; ++i) vertices[i] = corners[i];
        part.skinName = skin;
    }
    float vertices[24];
    // Splits each face along its first and third corners, so the four corners have to be given in
    // order around the face. Indices count from the start of the whole vertex array, for the
    // second face too.
    uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    const char* names[3];
    SkinNameTable table{names, 3};
    CollisionMaterial materials[2] = {};
    // The numbers 1 and 2 pick names from the table; name 0 is null and stands for no name.
    SkinMaterialEntry entries[2] = {{&materials[0], 1, &table}, {&materials[1], 2, &table}};
    SkinSubPart subParts[2] = {{0, 6, indices, 0, 4}, {1, 6, indices + 6, 4, 4}};
    // Starts without a shape cache. Whoever builds shapes from the part has to free the one it
    // gains.
    SkinCollisionPart part{nullptr, vertices, 8, subParts, 2, entries, 2, nullptr};
    SkinCollisionModel model{&part, 1};
};

// The base of the physics tests: it owns a game for the length of one test and cleans up the
// bodies and objects made through its helpers.
class PhysicsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        // Borrowed from the game and valid until TearDown resets it.
        m_physics = m_game->m_physics;
        m_objects = m_game->m_objects;
        m_physics->Create();
        ASSERT_NE(m_physics->GetKitWorld(), nullptr);
    }
    void TearDown() override {
        // Bodies without an owner go first, while the world is still there; owned ones are left to
        // their objects. A test must not destroy a body from this list itself, or it would be
        // destroyed twice.
        for (PhysicsBody* body : m_bodies) m_physics->DestroyBody(body);
        for (PhysicsObject* o : m_made)
            if (o->IsAlive()) o->Remove();
        m_objects->UnloadLevel();
        m_objects->Update(0.0f);
        m_game.reset();
    }

    // A body made and added to the world; owned by the object when one is given.
    PhysicsBody* Body(PK_Shape* shape, PK_MotionType motion, float x, float y, float z,
                      PhysicsObject* owner = nullptr, uint32_t filter = 0, float mass = 1.0f) {
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.motion = motion;
        desc.mass = mass;
        desc.filterInfo = filter;
        const float at[3] = {x, y, z};
        PK_SetTransform(desc.transform, nullptr, at);
        PhysicsBody* body = PK_Body::Create(desc);
        // Takes over the caller's reference, so shapes can be made in the call itself. A caller
        // who wants to keep the shape adds a reference first.
        shape->RemoveReference();
        // A body has one owner, either the object or the fixture's list, and this choice decides
        // who destroys it.
        if (owner != nullptr)
            owner->SetBody(body);
        else
            m_bodies.push_back(body);
        m_physics->AddBody(body);
        return body;
    }
    PhysicsBody* Ground(float top = 0.0f, PhysicsObject* owner = nullptr) {
        const float half[3] = {100, 100, 1};
        // The box is 2 thick and centred 1 below top, which puts its upper face exactly at top.
        return Body(new PK_BoxShape(half), PK_MOTION_FIXED, 0, 0, top - 1.0f, owner);
    }
    PhysicsObject* MakeObject() {
        auto* o = new PhysicsObject();
        m_made.push_back(o);
        return o;
    }
    // Loads property tables and templates (no skins or instances).
    bool LoadTemplates(const std::vector<PropertyTableSpec>& tables,
                       const std::vector<TemplateSpec>& templates) {
        auto props = WritePropertyChunk(tables);
        auto temps = WriteTemplateChunk(templates);
        // Tables go in before the templates that name them, and a failure there skips the
        // templates. The buffers live until both loads are done.
        return m_objects->LoadPropertiesFromMemory(props.data(), uint32_t(props.size())) &&
               m_objects->LoadTemplatesFromMemory(temps.data(), uint32_t(temps.size()));
    }
    void Run(int substeps) {
        // One substep to a call, so Run(60) is a second of simulated time.
        for (int i = 0; i < substeps; ++i) m_physics->Step(1, 1.0f / 60.0f);
    }
    static float Z(const PhysicsBody* body) {
        float p[3];
        body->GetPosition(p);
        return p[2];
    }

    FakeClock m_clock;
    // Declared ahead of m_game, so the folder is set up before the game starts and outlives it.
    GameFolder m_folder;  // the game starts in it, beside its shaders
    std::unique_ptr<Game> m_game;
    PhysicsWorld* m_physics = nullptr;
    ObjectSystem* m_objects = nullptr;
    std::vector<PhysicsBody*> m_bodies;
    std::vector<PhysicsObject*> m_made;
};
