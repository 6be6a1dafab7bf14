// Objects in a running Game with a created physics world (the physics
// fixture): objects made the way the factory makes them, collision models by
// object, a flat landscape mesh built as the landscape builds its body, and
// frames that run the object update and the physics substeps.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/landscape/landscape_system.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/skin_collision.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"
#include "tests/game/physics/physics_fixture.h"
#include "tests/support/level_asset_writer.h"

// A collision model of one part made of boxes (each eight corners, twelve
// triangles in one sub-part), without materials.
struct BoxModel {
    // min x, y, z, max x, y, z per box.
    explicit BoxModel(const std::vector<std::vector<float>>& boxes) {
        for (const auto& b : boxes) {
            const uint16_t base = uint16_t(vertices.size() / 3);
            for (int k = 0; k < 8; ++k) {
                vertices.push_back(b[(k & 1) != 0 ? 3 : 0]);
                vertices.push_back(b[(k & 2) != 0 ? 4 : 1]);
                vertices.push_back(b[(k & 4) != 0 ? 5 : 2]);
            }
            static const uint16_t kFaces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
            for (uint16_t f : kFaces) indices.push_back(uint16_t(base + f));
        }
        subPart = {0, uint32_t(indices.size()), indices.data(), 0, uint32_t(vertices.size() / 3)};
        part = {"boxes", vertices.data(), uint32_t(vertices.size() / 3), &subPart, 1, nullptr, 0, nullptr};
        model = {&part, 1};
    }
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    SkinSubPart subPart{};
    SkinCollisionPart part{};
    SkinCollisionModel model{};
};

class ObjectWorldTest : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        g_kivClock.now = 1.0f;
        s_models.clear();
        SetCollisionModelSource(&ModelOf);
    }
    void TearDown() override {
        SetCollisionModelSource(nullptr);
        m_game->m_landscape->Unload();
        PhysicsTest::TearDown();
        s_models.clear();
    }

    ObjectTemplate* Template(const char* name) { return m_objects->FindTemplate(name); }

    // Constructs, identifies and initialises the object as the factory does
    // (post-initialised, as outside a level load), with its collision model.
    template <class T = Object>
    T* Make(const char* templateName, float x = 0.0f, float y = 0.0f, float z = 0.0f,
            uint16_t spawnFlags = 1023, SkinCollisionModel* model = nullptr) {
        ObjectTemplate* t = templateName != nullptr ? Template(templateName) : nullptr;
        auto* o = new T;
        if (model != nullptr) SetModel(o, model);
        o->SetIdentity(t, 1, spawnFlags, 0);
        KIV_Matrix at;
        const float position[3] = {x, y, z};
        KIV_Matrix::SetTranslation(at, position);
        o->Init(t, &at, nullptr, nullptr);
        o->PostInit();
        o->SetFlags(OBJ_POST_INIT, true);
        return o;
    }

    // One frame: the object update (bodies join the world here) and the
    // physics substeps of the frame.
    void Frame(float dt = 1.0f / 30.0f) {
        g_kivClock.now += dt;
        m_objects->Update(dt);
        int32_t steps = 0;
        float delta = 0.0f;
        Game::ComputeSubsteps(dt, &steps, &delta);
        m_physics->Step(steps, delta);
    }
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) Frame();
    }

    // The level's ground: the model's polygons as one fixed mesh body in
    // filter layer 2, made as the landscape makes its body.
    PhysicsBody* Landscape(BoxModel* model) {
        SetModel(nullptr, &model->model);  // the landscape's is the model without an object
        RigidBodyDesc desc;
        Object::BuildMeshCollision(m_physics, nullptr, &model->model, 0, 0, &desc);
        desc.collisionFilterInfo = 2;
        desc.fixed = 1;
        desc.startKeyframed = 1;
        PhysicsBody* body = Object::CreateRigidBody(m_physics, nullptr, &desc);
        m_game->m_landscape->SetBody(body);
        return body;
    }
    // A flat ground 2 deep whose top is at z = 0.
    PhysicsBody* FlatGround() {
        m_ground = std::make_unique<BoxModel>(std::vector<std::vector<float>>{{-500, -500, -2, 500, 500, 0}});
        return Landscape(m_ground.get());
    }

    static float Z(Object* o) {
        float at[3];
        o->GetLocation(at);
        return at[2];
    }
    static float Speed(Object* o) {
        float v[3];
        o->GetLinearVelocity(v);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }

    // Collision models by object (the landscape's under null).
    static SkinCollisionModel* ModelOf(const Object* object) {
        auto it = s_models.find(object);
        return it != s_models.end() ? it->second : nullptr;
    }
    static void SetModel(const Object* object, SkinCollisionModel* model) { s_models[object] = model; }

    std::unique_ptr<BoxModel> m_ground;
    static inline std::map<const Object*, SkinCollisionModel*> s_models;
};

// A prop layer that collides with the landscape's (level props set such layers).
constexpr uint32_t kPropLayer = 0x30001;
