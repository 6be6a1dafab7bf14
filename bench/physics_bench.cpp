// One physics step of a busy scene: 100, 400 or 1,600 dynamic bodies (spheres
// and boxes, each owned by an object) dropped in a pile onto a static
// triangle mesh.
//
//   PhysicsWorldStep/N  the game's PhysicsWorld::Step (one substep of 1/60 s) on the kit
//   PhysicsWorldCreate  making and dropping the game's physics world (each level load)
//   PlainBulletStep/N   the same scene built directly in Bullet as one would
//                       write it for this game: Bullet's own shapes, dispatcher
//                       and world, with the game world's settings (solver,
//                       penetration recovery, contact points kept up to 0.2
//                       apart, boxes padded by 0.1 in the broad phase, the
//                       materials combined as the game combines them: square
//                       root of the product)
//   StepsInTurn/N       both scenes in one run, a step of each in
//                       turn, each timed apart: kit_per_bullet is the figure of
//                       each repetition, both sides under the same load
//
// Both run the same number of steps from the same start. Before either is
// timed, both scenes are stepped side by side and must stay the same bit for
// bit (every body's place and velocities, every step): the times then compare
// the same simulation. After timing each side reports what its last step left
// (broad-phase pairs, manifolds, manifolds holding points, points, awake
// bodies) and a digest of every body's state; the second side of a size to
// finish fails unless both agree. The target is at most 1.05 times the plain
// Bullet time at every size.
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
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
constexpr float kRadius = 0.5f, kHalf = 0.5f;
constexpr float kBallInertia = 0.1f, kBoxInertia = 1.0f / 6;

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

// What a scene's last step left.
struct Outcome {
    PK_World::Counts counts;
    uint64_t digest = 0;  // of every dynamic body's place and velocities, bit for bit
};

// One body's state as 18 floats: the rotation rows and origin, then the
// linear and angular velocity.
using BodyState = std::array<float, 18>;

uint64_t Digest(const std::vector<BodyState>& states) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes
    for (const BodyState& s : states) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        for (size_t i = 0; i < sizeof(BodyState); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

// The game's world on the kit, as the game makes it for a level.
class KitScene {
  public:
    explicit KitScene(int count) {
        KIV_DebugQuietPush();  // as the Game keeps it
        m_world.Create();
        m_mesh = new PK_MeshShape(0.0f, nullptr);
        m_mesh->AddSubPart(m_ground.vertices.data(), int(m_ground.vertices.size() / 3),
                           m_ground.indices.data(), int(m_ground.indices.size() / 3));
        m_tree = PK_BvTree::Build(m_mesh);
        m_groundShape = new PK_BvTreeShape(m_mesh, m_tree);
        const float origin[3] = {0, 0, 0}, one[3] = {1, 1, 1};
        Add(m_groundShape, PK_MOTION_FIXED, origin, one);
        const float half[3] = {kHalf, kHalf, kHalf};
        m_ball = new PK_SphereShape(kRadius);
        m_box = new PK_BoxShape(half);
        m_ball->SetUserCode(-1);  // the codes body creation gives an object's own shapes
        m_box->SetUserCode(-1);
        const float ballInertia[3] = {kBallInertia, kBallInertia, kBallInertia};
        const float boxInertia[3] = {kBoxInertia, kBoxInertia, kBoxInertia};
        for (int i = 0; i < count; ++i) {
            float at[3];
            bool sphere = false;
            Place(i, at, &sphere);
            Add(sphere ? static_cast<PK_Shape*>(m_ball) : m_box, PK_MOTION_DYNAMIC, at,
                sphere ? ballInertia : boxInertia);
        }
    }
    ~KitScene() {
        for (size_t i = 0; i < m_bodies.size(); ++i) {
            m_world.DestroyBody(m_bodies[i]);
            m_owners[i]->SetBody(nullptr);
        }
        for (PK_Shape* s : {static_cast<PK_Shape*>(m_groundShape), static_cast<PK_Shape*>(m_ball),
                            static_cast<PK_Shape*>(m_box), static_cast<PK_Shape*>(m_mesh)})
            s->RemoveReference();
        m_tree->RemoveReference();
        m_world.Destroy();
        KIV_DebugQuietPop();
    }
    void Step() { m_world.Step(1, kDt); }
    // The dynamic bodies' states, in the order they were added.
    std::vector<BodyState> States() const {
        std::vector<BodyState> out;
        for (size_t i = 1; i < m_bodies.size(); ++i) {
            BodyState s{};
            PK_Transform t;
            m_bodies[i]->GetTransform(&t);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) s[size_t(c == 3 ? 9 + r : r * 3 + c)] = t.m[r * 4 + c];
            m_bodies[i]->GetLinearVelocity(&s[12]);
            m_bodies[i]->GetAngularVelocity(&s[15]);
            out.push_back(s);
        }
        return out;
    }
    Outcome Result() const { return {m_world.GetKitWorld()->GetCounts(), Digest(States())}; }

  private:
    void Add(const PK_Shape* shape, PK_MotionType motion, const float* at, const float* inertia) {
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.motion = motion;
        desc.friction = kFriction;
        desc.restitution = kRestitution;
        for (int k = 0; k < 3; ++k) desc.inertia[k * 4] = inertia[k];
        PK_SetTransform(desc.transform, nullptr, at);
        PK_Body* body = PK_Body::Create(desc);
        m_owners.push_back(std::make_unique<Object>());
        m_owners.back()->SetBody(body);
        m_world.AddBody(body);
        m_bodies.push_back(body);
    }

    const Ground m_ground;
    PhysicsWorld m_world;
    PK_MeshShape* m_mesh = nullptr;
    PK_BvTree* m_tree = nullptr;
    PK_BvTreeShape* m_groundShape = nullptr;
    PK_SphereShape* m_ball = nullptr;
    PK_BoxShape* m_box = nullptr;
    std::vector<std::unique_ptr<Object>> m_owners;
    std::vector<PK_Body*> m_bodies;
};

// Contact points are kept up to the world's tolerance apart, as the game's world keeps them.
class ToleranceDispatcher : public btCollisionDispatcher {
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

// The same scene written directly in Bullet. Bullet's process-wide settings
// (the broad-phase padding and the material combination) are set for as long
// as the scene lives.
class BulletScene {
  public:
    explicit BulletScene(int count)
        : m_keepThreshold(gContactBreakingThreshold),
          m_keepFriction(gCalculateCombinedFrictionCallback),
          m_keepRestitution(gCalculateCombinedRestitutionCallback),
          m_dispatcher(&m_configuration),
          m_world(&m_dispatcher, &m_broadPhase, &m_solver, &m_configuration),
          m_ball(kRadius),
          m_box(btVector3(kHalf, kHalf, kHalf)) {
        gContactBreakingThreshold = kPadding;  // Bullet pads every box in the broad phase by this
        gCalculateCombinedFrictionCallback = &CombineFriction;
        gCalculateCombinedRestitutionCallback = &CombineRestitution;
        m_world.setGravity(btVector3(0, 0, -PHYSICS_GRAVITY));
        m_world.setForceUpdateAllAabbs(false);  // the ground never moves: its box is made once
        btContactSolverInfo& info = m_world.getSolverInfo();
        info.m_numIterations = 4;
        info.m_tau = 0.6f;
        info.m_damping = 1.0f;
        info.m_splitImpulse = 1;
        info.m_splitImpulsePenetrationThreshold = kPenetrationAllowance;

        btIndexedMesh part;
        part.m_numTriangles = int(m_ground.indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m_ground.indices.data());
        part.m_triangleIndexStride = 6;
        part.m_numVertices = int(m_ground.vertices.size() / 3);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(m_ground.vertices.data());
        part.m_vertexStride = 12;
        part.m_indexType = PHY_SHORT;
        m_mesh.addIndexedMesh(part, PHY_SHORT);
        // The tree over the ground, a little larger than the ground all round.
        btVector3 lo, hi;
        m_mesh.calculateAabbBruteForce(lo, hi);
        m_tree.build(&m_mesh, true, lo - btVector3(1, 1, 1), hi + btVector3(1, 1, 1));
        m_groundShape = std::make_unique<btBvhTriangleMeshShape>(&m_mesh, true, false);
        m_groundShape->setOptimizedBvh(&m_tree);
        btRigidBody::btRigidBodyConstructionInfo fixed(0.0f, nullptr, m_groundShape.get());
        fixed.m_friction = kFriction;
        fixed.m_restitution = kRestitution;
        m_bodies.push_back(std::make_unique<btRigidBody>(fixed));
        m_owners.push_back(std::make_unique<Object>());
        m_bodies.back()->setUserPointer(m_owners.back().get());
        m_world.addRigidBody(m_bodies.back().get());
        for (int i = 0; i < count; ++i) {
            float at[3];
            bool sphere = false;
            Place(i, at, &sphere);
            btCollisionShape* shape = sphere ? static_cast<btCollisionShape*>(&m_ball) : &m_box;
            const float inertia = sphere ? kBallInertia : kBoxInertia;
            btRigidBody::btRigidBodyConstructionInfo body(1.0f, nullptr, shape,
                                                          btVector3(inertia, inertia, inertia));
            body.m_friction = kFriction;
            body.m_restitution = kRestitution;
            body.m_angularDamping = 0.05f;
            body.m_startWorldTransform.setOrigin(btVector3(at[0], at[1], at[2]));
            m_bodies.push_back(std::make_unique<btRigidBody>(body));
            // Each body owned by an object, as in the game: Bullet's user pointer finds it.
            m_owners.push_back(std::make_unique<Object>());
            m_bodies.back()->setUserPointer(m_owners.back().get());
            m_world.addRigidBody(m_bodies.back().get());
        }
    }
    ~BulletScene() {
        for (auto& body : m_bodies) m_world.removeRigidBody(body.get());
        gContactBreakingThreshold = m_keepThreshold;
        gCalculateCombinedFrictionCallback = m_keepFriction;
        gCalculateCombinedRestitutionCallback = m_keepRestitution;
    }
    void Step() { m_world.stepSimulation(kDt, 0, kDt); }
    std::vector<BodyState> States() const {
        std::vector<BodyState> out;
        for (size_t i = 1; i < m_bodies.size(); ++i) {
            BodyState s{};
            const btTransform& t = m_bodies[i]->getWorldTransform();
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) s[size_t(r * 3 + c)] = t.getBasis()[r][c];
                s[size_t(9 + r)] = t.getOrigin()[r];
                s[size_t(12 + r)] = m_bodies[i]->getLinearVelocity()[r];
                s[size_t(15 + r)] = m_bodies[i]->getAngularVelocity()[r];
            }
            out.push_back(s);
        }
        return out;
    }
    Outcome Result() const {
        Outcome o;
        o.counts.pairs = m_broadPhase.getOverlappingPairCache()->getNumOverlappingPairs();
        o.counts.manifolds = m_dispatcher.getNumManifolds();
        for (int m = 0; m < m_dispatcher.getNumManifolds(); ++m) {
            const int n = m_dispatcher.getManifoldByIndexInternal(m)->getNumContacts();
            o.counts.points += n;
            o.counts.touching += n > 0 ? 1 : 0;
        }
        for (size_t i = 1; i < m_bodies.size(); ++i) o.counts.awake += m_bodies[i]->isActive() ? 1 : 0;
        o.digest = Digest(States());
        return o;
    }

  private:
    const btScalar m_keepThreshold;
    const CalculateCombinedCallback m_keepFriction, m_keepRestitution;
    const Ground m_ground;
    btDefaultCollisionConfiguration m_configuration;
    ToleranceDispatcher m_dispatcher;
    btDbvtBroadphase m_broadPhase;
    btSequentialImpulseConstraintSolver m_solver;
    btDiscreteDynamicsWorld m_world;
    btTriangleIndexVertexArray m_mesh;
    std::unique_ptr<btBvhTriangleMeshShape> m_groundShape;  // made once the mesh is filled
    btOptimizedBvh m_tree;
    btSphereShape m_ball;
    btBoxShape m_box;
    std::vector<std::unique_ptr<btRigidBody>> m_bodies;
    std::vector<std::unique_ptr<Object>> m_owners;
};

// Both scenes stepped side by side: the first step after which a body's
// state differs, or -1 when they stay the same bit for bit. Made once per size.
int FirstDifferingStep(int count, std::string* where) {
    static std::map<int, std::pair<int, std::string>> known;
    auto found = known.find(count);
    if (found != known.end()) {
        *where = found->second.second;
        return found->second.first;
    }
    int differing = -1;
    {
        KitScene kit(count);
        BulletScene bullet(count);
        for (int step = 0; step < kSteps && differing < 0; ++step) {
            kit.Step();
            bullet.Step();
            const std::vector<BodyState> a = kit.States(), b = bullet.States();
            for (size_t i = 0; i < a.size() && differing < 0; ++i) {
                if (std::memcmp(a[i].data(), b[i].data(), sizeof(BodyState)) == 0) continue;
                differing = step;
                *where = "body " + std::to_string(i);
            }
        }
    }
    known[count] = {differing, *where};
    return differing;
}

void Report(benchmark::State& state, const Outcome& o) {
    state.counters["pairs"] = o.counts.pairs;
    state.counters["manifolds"] = o.counts.manifolds;
    state.counters["touching"] = o.counts.touching;
    state.counters["points"] = o.counts.points;
    state.counters["awake"] = o.counts.awake;
}

// The outcome the first side of each size to finish left; the other must match it.
bool SameOutcome(int count, const Outcome& o) {
    static std::map<int, Outcome> first;
    auto [it, inserted] = first.emplace(count, o);
    if (inserted) return true;
    const PK_World::Counts &a = it->second.counts, &b = o.counts;
    return a.pairs == b.pairs && a.manifolds == b.manifolds && a.touching == b.touching &&
           a.points == b.points && a.awake == b.awake && it->second.digest == o.digest;
}

// Whether both scenes of the size stay the same bit for bit; the run fails where they part.
bool StayTheSame(benchmark::State& state, int count) {
    std::string where;
    const int differing = FirstDifferingStep(count, &where);
    if (differing < 0) return true;
    state.SkipWithError(
        ("the kit and plain Bullet part at step " + std::to_string(differing) + ", " + where).c_str());
    return false;
}

template <class Scene>
void RunSteps(benchmark::State& state) {
    const int count = int(state.range(0));
    if (!StayTheSame(state, count)) return;
    Outcome outcome;
    {
        Scene scene(count);
        for (auto _ : state) scene.Step();
        outcome = scene.Result();
    }
    Report(state, outcome);
    if (!SameOutcome(count, outcome))
        state.SkipWithError("the kit and plain Bullet left different worlds (counters or bodies)");
}

void PhysicsWorldStep(benchmark::State& state) {
    RunSteps<KitScene>(state);
}
BENCHMARK(PhysicsWorldStep)->Arg(100)->Arg(400)->Arg(1600)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

void PlainBulletStep(benchmark::State& state) {
    RunSteps<BulletScene>(state);
}
BENCHMARK(PlainBulletStep)->Arg(100)->Arg(400)->Arg(1600)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bullet's process-wide settings that a scene runs under.
struct BulletGlobals {
    btScalar threshold = gContactBreakingThreshold;
    CalculateCombinedCallback friction = gCalculateCombinedFrictionCallback;
    CalculateCombinedCallback restitution = gCalculateCombinedRestitutionCallback;
    void Apply() const {
        gContactBreakingThreshold = threshold;
        gCalculateCombinedFrictionCallback = friction;
        gCalculateCombinedRestitutionCallback = restitution;
    }
};

// Both scenes in one run, a step of each in turn (which goes first swaps
// every step), each timed apart by the thread's processor clock and each
// under the process-wide Bullet settings it runs with alone. A change in the
// machine's load then falls on both within milliseconds of each other, so
// that each repetition's kit_per_bullet compares the two under the same load;
// the runs of each apart (above) can land in different spells of load. Both
// must leave the same counters and bodies.
void StepsInTurn(benchmark::State& state) {
    const int count = int(state.range(0));
    if (!StayTheSame(state, count)) return;
    const BulletGlobals before;
    Outcome kitOutcome, bulletOutcome;
    double kitSeconds = 0.0, bulletSeconds = 0.0;
    {
        KitScene kit(count);
        const BulletGlobals kitGlobals;
        BulletScene bullet(count);
        const BulletGlobals bulletGlobals;
        bool kitFirst = true;
        for (auto _ : state) {
            const auto stepKit = [&] {
                kitGlobals.Apply();
                const double start = ThreadSeconds();
                kit.Step();
                kitSeconds += ThreadSeconds() - start;
            };
            const auto stepBullet = [&] {
                bulletGlobals.Apply();
                const double start = ThreadSeconds();
                bullet.Step();
                bulletSeconds += ThreadSeconds() - start;
            };
            const double start = kitSeconds + bulletSeconds;
            if (kitFirst) {
                stepKit();
                stepBullet();
            } else {
                stepBullet();
                stepKit();
            }
            kitFirst = !kitFirst;
            state.SetIterationTime(kitSeconds + bulletSeconds - start);
        }
        kitOutcome = kit.Result();
        bulletOutcome = bullet.Result();
        bulletGlobals.Apply();  // as the scenes' own ends expect to find them
    }
    before.Apply();
    Report(state, kitOutcome);
    const PK_World::Counts &a = kitOutcome.counts, &b = bulletOutcome.counts;
    if (a.pairs != b.pairs || a.manifolds != b.manifolds || a.touching != b.touching ||
        a.points != b.points || a.awake != b.awake || kitOutcome.digest != bulletOutcome.digest ||
        bulletSeconds <= 0.0) {
        state.SkipWithError("the kit and plain Bullet left different worlds (counters or bodies)");
        return;
    }
    const double steps = double(state.iterations());
    state.counters["kit_us"] = kitSeconds * 1e6 / steps;
    state.counters["bullet_us"] = bulletSeconds * 1e6 / steps;
    state.counters["kit_per_bullet"] = kitSeconds / bulletSeconds;
}
BENCHMARK(StepsInTurn)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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

}  // namespace
