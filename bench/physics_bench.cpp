// One physics step of a busy scene: 100, 400 or 1,600 dynamic bodies (spheres
// and boxes, each owned by an object) dropped in a pile onto a static
// triangle mesh.
//
//   PhysicsWorldStep/N  the game's PhysicsWorld::Step (one substep of 1/60 s) on the kit
//   PhysicsWorldCreate  making and dropping the game's physics world (each level load)
//   PlainBulletStep/N   the same scene built directly in Bullet, matched to the
//                       kit's world: the same solver settings and penetration
//                       recovery, contact points kept up to 0.2 apart, boxes
//                       padded by 0.1 in the broad phase, and the materials
//                       combined as the game combines them (square root of the
//                       product: friction 0.5, restitution 0.4 on every pair)
//
// Both run the same number of steps from the same start, so the scene goes
// through the same falling, piling and settling. The counters say what the
// last step left (broad-phase pairs, manifolds, manifolds holding points,
// points, awake bodies): they must agree for the times to compare like with
// like. The target is at most 1.05 times the plain Bullet time at every size.
#include <benchmark/benchmark.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/physics/physics_world.h"
#include "platform/physkit/pk_world.h"

namespace {

constexpr int kGrid = 40;  // quads per side of the ground
constexpr float kGroundHalf = 30.0f;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kSteps = 240;
// The game world's settings (PhysicsWorld::Create and the kit's defaults).
constexpr float kTolerance = 0.2f;
constexpr float kPadding = kTolerance * 0.5f;
constexpr float kPenetrationAllowance = -0.03f;
constexpr float kFriction = 0.5f, kRestitution = 0.4f;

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

// Body i of the pile: where it starts and whether it is a sphere. Layers of
// 10 x 10 bodies, each layer 1.5 above the last.
void Place(int i, float* at, bool* sphere) {
    at[0] = -7.5f + 1.5f * float(i % 10);
    at[1] = -7.5f + 1.5f * float((i / 10) % 10);
    at[2] = 2.0f + 1.5f * float(i / 100);
    *sphere = (i % 2) == 0;
}

void Report(benchmark::State& state, int pairs, int manifolds, int touching, int points, int awake) {
    state.counters["pairs"] = pairs;
    state.counters["manifolds"] = manifolds;
    state.counters["touching"] = touching;
    state.counters["points"] = points;
    state.counters["awake"] = awake;
}

void PhysicsWorldStep(benchmark::State& state) {
    const int count = int(state.range(0));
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
        desc.friction = kFriction;
        desc.restitution = kRestitution;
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
    for (int i = 0; i < count; ++i) {
        float at[3];
        bool sphere = false;
        Place(i, at, &sphere);
        add(sphere ? static_cast<PK_Shape*>(ball) : box, PK_MOTION_DYNAMIC, at,
            sphere ? ballInertia : boxInertia);
    }
    for (auto _ : state) world.Step(1, kDt);
    const PK_World::Counts c = world.GetKitWorld()->GetCounts();
    Report(state, c.pairs, c.manifolds, c.touching, c.points, c.awake);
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
BENCHMARK(PhysicsWorldStep)->Arg(100)->Arg(400)->Arg(1600)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

// Making and dropping the game's physics world, as every level load does.
void PhysicsWorldCreate(benchmark::State& state) {
    KIV_DebugQuietPush();
    for (auto _ : state) {
        PhysicsWorld world;
        world.Create();
        benchmark::DoNotOptimize(world.GetKitWorld());
    }
    KIV_DebugQuietPop();
}
BENCHMARK(PhysicsWorldCreate)->Unit(benchmark::kMillisecond);

// Contact points are kept up to the world's tolerance apart, as the kit keeps them.
class MatchedDispatcher : public btCollisionDispatcher {
  public:
    using btCollisionDispatcher::btCollisionDispatcher;
    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override {
        btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(b0, b1);
        manifold->setContactBreakingThreshold(kTolerance);
        return manifold;
    }
};

// The game's material combination: the square root of the product.
btScalar CombineSqrt(const btCollisionObject* a, const btCollisionObject* b, btScalar (btCollisionObject::*get)() const) {
    return std::sqrt(std::max(btScalar(0), (a->*get)() * (b->*get)()));
}
btScalar CombineFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return CombineSqrt(a, b, &btCollisionObject::getFriction);
}
btScalar CombineRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return CombineSqrt(a, b, &btCollisionObject::getRestitution);
}

void PlainBulletStep(benchmark::State& state) {
    const int count = int(state.range(0));
    // Bullet pads every box in the broad phase by this global.
    const btScalar keepThreshold = gContactBreakingThreshold;
    const CalculateCombinedCallback keepFriction = gCalculateCombinedFrictionCallback;
    const CalculateCombinedCallback keepRestitution = gCalculateCombinedRestitutionCallback;
    gContactBreakingThreshold = kPadding;
    gCalculateCombinedFrictionCallback = &CombineFriction;
    gCalculateCombinedRestitutionCallback = &CombineRestitution;
    {
        const Ground ground;
        btDefaultCollisionConfiguration configuration;
        MatchedDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadPhase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadPhase, &solver, &configuration);
        world.setGravity(btVector3(0, 0, -PHYSICS_GRAVITY));
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_numIterations = 4;
        info.m_tau = 0.6f;
        info.m_damping = 1.0f;
        info.m_splitImpulse = 1;
        info.m_splitImpulsePenetrationThreshold = kPenetrationAllowance;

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
        // The tree over the ground built as the kit builds its trees, so that
        // both worlds walk the same triangles in the same order.
        btBvhTriangleMeshShape groundShape(&mesh, true, false);
        btVector3 lo, hi;
        mesh.calculateAabbBruteForce(lo, hi);
        btOptimizedBvh tree;
        tree.build(&mesh, true, lo - btVector3(1, 1, 1), hi + btVector3(1, 1, 1));
        groundShape.setOptimizedBvh(&tree);
        btSphereShape ball(0.5f);
        btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        btRigidBody::btRigidBodyConstructionInfo fixed(0.0f, nullptr, &groundShape);
        fixed.m_friction = kFriction;
        fixed.m_restitution = kRestitution;
        bodies.push_back(std::make_unique<btRigidBody>(fixed));
        world.addRigidBody(bodies.back().get());
        for (int i = 0; i < count; ++i) {
            float at[3];
            bool sphere = false;
            Place(i, at, &sphere);
            btCollisionShape* shape = sphere ? static_cast<btCollisionShape*>(&ball) : &box;
            const float inertia = sphere ? 0.1f : 1.0f / 6;
            btRigidBody::btRigidBodyConstructionInfo body(1.0f, nullptr, shape,
                                                          btVector3(inertia, inertia, inertia));
            body.m_friction = kFriction;
            body.m_restitution = kRestitution;
            body.m_angularDamping = 0.05f;
            body.m_startWorldTransform.setOrigin(btVector3(at[0], at[1], at[2]));
            bodies.push_back(std::make_unique<btRigidBody>(body));
            world.addRigidBody(bodies.back().get());
        }
        for (auto _ : state) world.stepSimulation(kDt, 0, kDt);
        int points = 0, touching = 0, awake = 0;
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
            const int n = dispatcher.getManifoldByIndexInternal(m)->getNumContacts();
            points += n;
            touching += n > 0 ? 1 : 0;
        }
        for (size_t i = 1; i < bodies.size(); ++i) awake += bodies[i]->isActive() ? 1 : 0;
        Report(state, broadPhase.getOverlappingPairCache()->getNumOverlappingPairs(), dispatcher.getNumManifolds(),
               touching, points, awake);
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    gContactBreakingThreshold = keepThreshold;
    gCalculateCombinedFrictionCallback = keepFriction;
    gCalculateCombinedRestitutionCallback = keepRestitution;
}
BENCHMARK(PlainBulletStep)->Arg(100)->Arg(400)->Arg(1600)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
