/*
 * Checks a landscape from its serialized bytes to what it becomes in a running game: a fixed
 * physics body, an object grid, and cells that can be drawn, collected and scanned. The fixture
 * starts a game with a physics world, and the landscape tests describe a ground as a spec, have it
 * written to a chunk and load that. Some alter the spec first, to reach a refused load or an
 * unusual cell table, and then read the outcome from the game's systems. The last test needs no
 * game and checks the starting values of a rigid body description.
 */
#include "game/landscape/landscape_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/anim/anm_skin.h"
#include "engine/core/kiv_debug.h"
#include "game/landscape/landscape_grid.h"
#include "game/objects/object.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/skin_collision.h"
#include "game/render/render_system.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_shape.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/landscape_writer.h"

namespace {

// A running Game with a level's physics world, and a flat ground of 4 x 3
// tiles of 10 units at height 2 from (-20, -15).
class LandscapeSystemTest : public ::testing::Test {
  protected:
    // The physics world must exist before a test calls Load, because loading adds the ground's
    // body to it.
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        m_game->m_physics->Create();
        m_landscape = m_game->m_landscape;
        m_ground.nx = 4;
        m_ground.ny = 3;
        m_ground.x0 = -20.0f;
        m_ground.y0 = -15.0f;
        m_ground.z = 2.0f;
    }
    // Bodies go first, while the objects they point to and the physics world that destroys them
    // still exist. The game goes last.
    void TearDown() override {
        for (PhysicsBody* body : m_bodies) m_game->m_physics->DestroyBody(body);
        m_owners.clear();
        m_game.reset();
    }
    // The payload is freed on return, so later use of the landscape relies on the loader keeping
    // no pointer into these bytes.
    bool Load(const LandscapeSpec& spec) {
        const std::vector<uint8_t> payload = WriteLandscapeChunk(spec);
        return m_landscape->LoadFromMemory(payload.data(), uint32_t(payload.size()));
    }
    // A ball owned by an object of its own (two bodies without objects never collide).
    PhysicsBody* Ball(float x, float y, float z, uint32_t filter) {
        PK_BodyDesc desc;
        desc.shape = new PK_SphereShape(0.5f);
        desc.filterInfo = filter;
        const float at[3] = {x, y, z};
        PK_SetTransform(desc.transform, nullptr, at);
        PhysicsBody* body = PK_Body::Create(desc);
        // Gives up the reference that came with new, which leaves the shape's lifetime to the
        // body.
        desc.shape->RemoveReference();
        // The body gets only a raw pointer to its object, so m_owners keeps the object alive until
        // TearDown has destroyed the body.
        m_owners.push_back(std::make_unique<Object>());
        SetBodyObject(body, m_owners.back().get());
        m_game->m_physics->AddBody(body);
        m_bodies.push_back(body);
        return body;
    }
    static float Z(const PhysicsBody* body) {
        float p[3];
        body->GetPosition(p);
        return p[2];
    }

    // Members are destroyed in reverse order, so the clock and the folder, declared before the
    // game, outlive it.
    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    LandscapeSystem* m_landscape = nullptr;
    FlatLandscape m_ground;
    std::vector<PhysicsBody*> m_bodies;
    std::vector<std::unique_ptr<Object>> m_owners;
};

TEST_F(LandscapeSystemTest, ALoadedLandscapeHasItsExtentBodyAndObjectGrid) {
    ASSERT_TRUE(Load(FlatLandscapeSpec(m_ground)));
    ASSERT_TRUE(m_landscape->IsLoaded());
    EXPECT_EQ(m_landscape->GetMeshCount(), 1u);
    float bounds[6];
    m_landscape->GetWorldBounds(bounds);
    // 4 tiles of 10 units from -20 end at 20, and 3 from -15 end at 15. Height runs from 1 below
    // the ground at 2 to 10 above it.
    const float expected[6] = {-20.0f, -15.0f, 1.0f, 20.0f, 15.0f, 12.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], expected[i]) << i;
    EXPECT_EQ(m_landscape->GetCellSize(), 10.0f);
    PhysicsBody* body = m_landscape->GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(m_game->m_physics->IsBodyInWorld(body));
    EXPECT_TRUE(body->IsFixed());
    EXPECT_EQ(body->GetFilterInfo(), LANDSCAPE_COLLISION_FILTER);
    EXPECT_EQ(GetBodyObject(body), nullptr);
    // The landscape's body carries no object, so a null object stands for the landscape when a
    // collision model is looked up.
    EXPECT_EQ(CollisionModelFor(nullptr), m_landscape->GetCollisionModel());
    ASSERT_EQ(m_landscape->GetCollisionModel()->partCount, 1u);
    // One sub-part for each of the 4 x 3 tiles.
    EXPECT_EQ(m_landscape->GetCollisionModel()->parts[0].subPartCount, 12u);
    // The object grid covers the extent.
    const LandscapeGrid* grid = m_game->m_landscapeGrid;
    EXPECT_FALSE(grid->IsEmpty());
    // One cell more than the tiles on each axis: 40 / 10 + 1 = 5 here and 30 / 10 + 1 = 4 along y.
    EXPECT_EQ(grid->GetCellsX(), 5);
    EXPECT_EQ(grid->GetCellsY(), 4);
}

TEST_F(LandscapeSystemTest, BodiesComeToRestOnTheGround) {
    ASSERT_TRUE(Load(FlatLandscapeSpec(m_ground)));
    PhysicsBody* plain = Ball(3.0f, 4.0f, 12.0f, 0);
    PhysicsBody* accepting = Ball(-12.0f, 8.0f, 8.0f, 0x20000);  // accepts layer bit 1: the landscape's
    PhysicsBody* refusing = Ball(-5.0f, -5.0f, 8.0f, 0x4000);    // accepts nothing
    PhysicsBody* beside = Ball(30.0f, 0.0f, 8.0f, 0);            // off the ground's edge
    PhysicsBody* bare = Ball(0.0f, 0.0f, 8.0f, 0);
    SetBodyObject(bare, nullptr);  // without an object, like the landscape: no collision
    // 180 steps of 1/60 s make three simulated seconds, time for the highest ball to drop from 12
    // and settle.
    for (int i = 0; i < 180; ++i) m_game->m_physics->Step(1, 1.0f / 60.0f);
    // A resting centre lies one radius above the ground: 2 + 0.5 = 2.5.
    EXPECT_NEAR(Z(plain), 2.5f, 0.1f);
    EXPECT_NEAR(Z(accepting), 2.5f, 0.1f);
    EXPECT_LT(Z(refusing), 0.0f);
    EXPECT_LT(Z(beside), 0.0f);
    EXPECT_LT(Z(bare), 0.0f);
}

TEST_F(LandscapeSystemTest, UnloadEmptiesTheLandscape) {
    ASSERT_TRUE(Load(FlatLandscapeSpec(m_ground)));
    PhysicsBody* body = m_landscape->GetBody();
    // The extra reference keeps the body alive through Unload, so the query after it does not use
    // a dangling pointer.
    body->AddReference();
    m_landscape->Unload();
    EXPECT_FALSE(m_game->m_physics->IsBodyInWorld(body));
    body->RemoveReference();
    EXPECT_FALSE(m_landscape->IsLoaded());
    EXPECT_EQ(m_landscape->GetBody(), nullptr);
    EXPECT_EQ(m_landscape->GetCollisionModel(), nullptr);
    float bounds[6];
    m_landscape->GetWorldBounds(bounds);
    for (float b : bounds) EXPECT_EQ(b, 0.0f);
    // A second load after an unload works, and loading again replaces the first.
    ASSERT_TRUE(Load(FlatLandscapeSpec(m_ground)));
    // Loaded over a landscape that is still present. A count of 1 shows that the earlier ground
    // body left the world.
    ASSERT_TRUE(Load(FlatLandscapeSpec(m_ground)));
    EXPECT_EQ(m_game->m_physics->GetBodyCount(), 1);
}

TEST_F(LandscapeSystemTest, ASkinThatCannotBeLoadedLeavesNoLandscape) {
    LandscapeSpec spec = FlatLandscapeSpec(m_ground);
    const struct {
        const char* what;
        void (*damage)(LandscapeSpec&);
    } cases[] = {
        {"no skin image", [](LandscapeSpec& s) { s.skinImage.clear(); }},
        {"a refused image", [](LandscapeSpec& s) { std::memset(s.skinImage.data() + 12, 0xEE, 48); }},
        {"an image longer than the room before the grid",
         [](LandscapeSpec& s) {
             // The image's first word is overwritten with a size 64 bytes larger than the image
             // really is.
             const uint32_t total = uint32_t(s.skinImage.size()) + 64;
             std::memcpy(s.skinImage.data(), &total, 4);
         }},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so the damage does not add up and the intact spec
        // remains for the grid table check below.
        LandscapeSpec damaged = spec;
        c.damage(damaged);
        // A new capture per case, so a message from an earlier case cannot satisfy this one.
        DebugCapture capture;
        EXPECT_FALSE(Load(damaged)) << c.what;
        EXPECT_NE(capture.All().find("LandscapeLoad can not load skin"), std::string::npos) << c.what;
        EXPECT_FALSE(m_landscape->IsLoaded());
        EXPECT_EQ(m_landscape->GetBody(), nullptr);
        EXPECT_EQ(m_game->m_physics->GetBodyCount(), 0);
        EXPECT_TRUE(m_game->m_landscapeGrid->IsEmpty());
    }
    // Grid tables that do not fit are refused the same way, after the skin loaded.
    LandscapeSpec cut = spec;
    cut.meshes[0].cells[5] = {99};  // no primitive 99
    DebugCapture capture;
    EXPECT_FALSE(Load(cut));
    EXPECT_NE(capture.All().find("LandscapeLoad: a primitive index beyond its mesh"), std::string::npos);
    EXPECT_FALSE(m_landscape->IsLoaded());
    const uint8_t tiny[3] = {1, 2, 3};
    EXPECT_FALSE(m_landscape->LoadFromMemory(tiny, 3));
}

TEST_F(LandscapeSystemTest, CellsOutsideTheGridAreIgnoredAndSharedPrimitivesDrawOncePerCell) {
    LandscapeSpec spec = FlatLandscapeSpec(m_ground);
    spec.meshes[0].cells[1].push_back(0);  // tile 0 is also listed in cell (1, 0)
    ASSERT_TRUE(Load(spec));
    RenderSystem* renderer = m_game->m_render;
    struct Cells {
        int32_t x, y;
        uint32_t drawn;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {3, 2, 1}, {4, 0, 0}, {0, 3, 0}, {-1, 1, 0}, {2, -1, 0}};
    // Cell (1, 0) queues its own tile and the shared tile 0, hence 2. The object grid is one cell
    // larger per axis than the landscape, so a visit can pass cells such as (4, 0) or (0, 3),
    // which must draw nothing.
    for (const Cells& c : cases) {
        // Only the difference is compared, as the queue keeps growing from cell to cell.
        const uint32_t before = renderer->GetQueuedCount();
        const int32_t cell[2] = {c.x, c.y};
        LandscapeSystem::DrawCellCallback(cell, m_landscape);
        EXPECT_EQ(renderer->GetQueuedCount() - before, c.drawn) << c.x << " " << c.y;
    }
}

struct Collected : LandscapeCollector {
    std::vector<const ANM_Primitive*> primitives;
    static void Take(const ANM_Primitive* primitive, LandscapeCollector* self) {
        // The cast holds because Take is only ever set as the callback of a Collected.
        static_cast<Collected*>(self)->primitives.push_back(primitive);
    }
};

TEST_F(LandscapeSystemTest, ACollectorGetsTheColumnsPrimitivesInListOrder) {
    m_ground.nx = 2;
    m_ground.ny = 1;
    LandscapeSpec spec = FlatLandscapeSpec(m_ground);
    spec.nz = 2;  // a second layer
    // Cells run along x, then y, then layer, so with 2 x 1 columns column (0, 0) owns entries 0
    // and 2: primitives 1 and 0, then 0 again. The repeat is reported, not merged.
    spec.meshes[0].cells = {{1, 0}, {1}, {0}, {}};
    ASSERT_TRUE(Load(spec));
    Collected collected;
    collected.callback = &Collected::Take;
    const int32_t first[2] = {0, 0};
    LandscapeSystem::CollectCellCallback(first, &collected);
    ASSERT_EQ(collected.primitives.size(), 3u);
    // The second entry is primitive 0, the start of the mesh's primitives, so primitive 1 is base
    // + 1.
    const ANM_Primitive* base = collected.primitives[1];
    EXPECT_EQ(collected.primitives[0], base + 1);
    EXPECT_EQ(collected.primitives[2], base);  // layer 1 after layer 0
    collected.primitives.clear();
    // Without a range check both columns would compute index 2 (2 + 2 * 0 and 0 + 2 * 1), which
    // holds a primitive of layer 1, so a wrapped index would show up here.
    for (const auto& outside : {std::array<int32_t, 2>{2, 0}, std::array<int32_t, 2>{0, 1}}) {
        LandscapeSystem::CollectCellCallback(outside.data(), &collected);
        EXPECT_TRUE(collected.primitives.empty());
    }
}

TEST_F(LandscapeSystemTest, ARegionScanOfTheLoadedLandscapeVisitsItsCells) {
    ASSERT_TRUE(Load(FlatLandscapeSpec(m_ground)));
    // Everything with x >= 0 (world): the two eastern columns of tiles and the grid's extra one.
    const float planes[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    LandscapeSpanList spans{};
    // A single plane is enough: the scan starts from the landscape's own rectangle and cuts it by
    // the planes given.
    m_game->m_landscapeGrid->ScanRegion(1, planes, &spans);
    ASSERT_GT(spans.count, 0u);
    std::vector<std::pair<int32_t, int32_t>> cells;
    LandscapeGrid::VisitRegion(
        m_game->m_landscapeGrid, &spans,
        [](const int32_t* cell, void* user) {
            static_cast<std::vector<std::pair<int32_t, int32_t>>*>(user)->emplace_back(cell[0], cell[1]);
        },
        nullptr, &cells);
    // The margin is 5 units, so the cut lies at x = -5, inside column 1 (-10 to 0) and clear of
    // column 0 (-20 to -10).
    for (const auto& cell : cells) EXPECT_GE(cell.first, 1) << "half a cell of margin reaches column 1";
    // Row 3 counts because the extent's far edge, y = 15, falls exactly on its start: (15 + 15) /
    // 10 = 3.
    EXPECT_EQ(cells.size(), 4u * 4u);  // columns 1-4 of rows 0-3
}

}  // namespace

namespace {

// A body's description starts empty but for the dynamic motion kind, swept
// bounds for ragdoll bodies and an identity placement.
TEST(RigidBodyDescTest, ADescriptionStartsEmptyButForItsThreeDefaults) {
    // Declared without braces, so the language zeroes nothing by itself and the values below come
    // from the type's own initialisers.
    const RigidBodyDesc d;
    EXPECT_EQ(d.motionType, 1);
    EXPECT_EQ(d.ragdollSweptBounds, 1);
    KIV_Matrix identity;
    KIV_Matrix::SetIdentity(identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.placement.m[i], identity.m[i]) << i;
    EXPECT_EQ(d.shape, nullptr);
    EXPECT_EQ(d.massProperties.mass, 0.0f);
    // The sweptBounds flag in this list is separate from ragdollSweptBounds, which starts at 1.
    const uint32_t words[] = {d.collisionFilterInfo, d.useBoundingSphere, d.startKeyframed,   d.fixed,
                              d.neverSleep,          d.ragdollBody,       d.sweptBounds,      d.triggerVolume,
                              d.filterWrapper,       d.noSimulation,      d.noExtraCollision, d.boxCollision};
    for (uint32_t w : words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(d.radius + d.boundsFactor, 0.0f);
}

}  // namespace
