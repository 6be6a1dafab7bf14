// One physics step of a busy scene: 500 dynamic bodies (spheres and boxes,
// each owned by an object) dropped in a pile onto a static triangle mesh.
//
//   PhysicsWorldStep   the game's PhysicsWorld::Step (one substep of 1/60 s) on the kit
//   PlainBulletStep    the same scene built directly in Bullet with the same
//                      solver settings, stepped the same way
//
// Both run the same number of steps from the same start, so the scene goes
// through the same falling, piling and settling; the target is at most 1.15
// times the plain Bullet time.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/physics/physics_world.h"
#include "platform/physkit/pk_world.h"

namespace {

constexpr int kBodies = 500;
constexpr int kGrid = 40;  // quads per side of the ground
constexpr float kGroundHalf = 30.0f;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kSteps = 240;

struct Ground {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    Ground() {
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x) {
                vertices.push_back(-kGroundHalf + 2.0f * kGroundHalf * float(x) / kGrid);
                vertices.push_back(-kGroundHalf + 2.0f * kGroundHalf * float(y) / kGrid);
                vertices.push_back(((x + y) % 3) * 0.05f);  // a little unevenness
            }
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                const uint16_t a = uint16_t(y * (kGrid + 1) + x), b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + kGrid + 1), d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
};

// Body i of the pile: where it starts and whether it is a sphere.
void Place(int i, float* at, bool* sphere) {
    at[0] = -7.5f + 1.5f * float(i % 10);
    at[1] = -7.5f + 1.5f * float((i / 10) % 10);
    at[2] = 2.0f + 1.5f * float(i / 100);
    *sphere = (i % 2) == 0;
}

void PhysicsWorldStep(benchmark::State& state) {
    KIV_DebugQuietPush();  // as the Game keeps it
    const Ground ground;
    PhysicsWorld world;
    world.Create();
    auto* mesh = new PK_MeshShape(0.0f, nullptr);
    mesh->AddSubPart(ground.vertices.data(), int(ground.vertices.size() / 3), ground.indices.data(),
                     int(ground.indices.size() / 3));
    PK_BvTree* tree = PK_BvTree::Build(mesh);
    std::vector<std::unique_ptr<Object>> owners;
    std::vector<PK_Body*> bodies;
    auto add = [&](const PK_Shape* shape, PK_MotionType motion, const float* at, const float* inertia) {
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.motion = motion;
        for (int k = 0; k < 3; ++k) desc.inertia[k * 4] = inertia[k];
        PK_SetTransform(desc.transform, nullptr, at);
        PK_Body* body = PK_Body::Create(desc);
        owners.push_back(std::make_unique<Object>());
        owners.back()->SetBody(body);
        world.AddBody(body);
        bodies.push_back(body);
    };
    auto* groundShape = new PK_BvTreeShape(mesh, tree);
    const float origin[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    add(groundShape, PK_MOTION_FIXED, origin, one);
    const float half[3] = {0.5f, 0.5f, 0.5f};
    auto* ball = new PK_SphereShape(0.5f);
    auto* box = new PK_BoxShape(half);
    ball->SetUserCode(-1);  // the codes body creation gives an object's own shapes
    box->SetUserCode(-1);
    const float ballInertia[3] = {0.1f, 0.1f, 0.1f}, boxInertia[3] = {1.0f / 6, 1.0f / 6, 1.0f / 6};
    for (int i = 0; i < kBodies; ++i) {
        float at[3];
        bool sphere = false;
        Place(i, at, &sphere);
        add(sphere ? static_cast<PK_Shape*>(ball) : box, PK_MOTION_DYNAMIC, at,
            sphere ? ballInertia : boxInertia);
    }
    for (auto _ : state) world.Step(1, kDt);
    for (size_t i = 0; i < bodies.size(); ++i) {
        world.DestroyBody(bodies[i]);
        owners[i]->SetBody(nullptr);
    }
    for (PK_Shape* s : {static_cast<PK_Shape*>(groundShape), static_cast<PK_Shape*>(ball),
                        static_cast<PK_Shape*>(box), static_cast<PK_Shape*>(mesh)})
        s->RemoveReference();
    tree->RemoveReference();
    KIV_DebugQuietPop();
}
BENCHMARK(PhysicsWorldStep)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

void PlainBulletStep(benchmark::State& state) {
    const Ground ground;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadPhase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadPhase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -PHYSICS_GRAVITY));
    world.getSolverInfo().m_numIterations = 4;
    world.getSolverInfo().m_tau = 0.6f;
    world.getSolverInfo().m_damping = 1.0f;

    btTriangleIndexVertexArray mesh;
    btIndexedMesh part;
    part.m_numTriangles = int(ground.indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(ground.indices.data());
    part.m_triangleIndexStride = 6;
    part.m_numVertices = int(ground.vertices.size() / 3);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(ground.vertices.data());
    part.m_vertexStride = 12;
    part.m_indexType = PHY_SHORT;
    mesh.addIndexedMesh(part, PHY_SHORT);
    btBvhTriangleMeshShape groundShape(&mesh, true);
    btSphereShape ball(0.5f);
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btRigidBody::btRigidBodyConstructionInfo fixed(0.0f, nullptr, &groundShape);
    bodies.push_back(std::make_unique<btRigidBody>(fixed));
    world.addRigidBody(bodies.back().get());
    for (int i = 0; i < kBodies; ++i) {
        float at[3];
        bool sphere = false;
        Place(i, at, &sphere);
        btCollisionShape* shape = sphere ? static_cast<btCollisionShape*>(&ball) : &box;
        const float inertia = sphere ? 0.1f : 1.0f / 6;
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape,
                                                      btVector3(inertia, inertia, inertia));
        info.m_friction = 0.5f;
        info.m_restitution = 0.4f;
        info.m_angularDamping = 0.05f;
        info.m_startWorldTransform.setOrigin(btVector3(at[0], at[1], at[2]));
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    for (auto _ : state) world.stepSimulation(kDt, 0, kDt);
    for (auto& body : bodies) world.removeRigidBody(body.get());
}
BENCHMARK(PlainBulletStep)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
