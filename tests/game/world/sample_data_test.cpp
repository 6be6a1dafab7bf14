#include "tools/sample/sample_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "game/landscape/landscape_system.h"
#include "game/level/level_manager.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_shape.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"

namespace {

class SampleDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallLoadingClock();
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

TEST_F(SampleDataTest, BothLevelsLoadWithTheirPlacedObjects) {
    std::string error;
    const std::vector<std::string> written = WriteSampleData(m_folder.Path(), &error);
    ASSERT_EQ(written.size(), 43u) << error;
    m_game = std::make_unique<Game>("", "Game", nullptr);
    KIV_DebugQuietPop();
    ObjectSystem* objects = m_game->m_objects;
    // The shader library and the default font came with the data.
    EXPECT_EQ(m_game->GetDevice()->GetVertexShaderCount(), int(SampleShaderKeys().size()));
    float w = 0, h = 0;
    EXPECT_EQ(m_game->GetDevice()->MeasureChar(&w, &h, u'A', 1.0f, 1.0f), 0);
    EXPECT_FLOAT_EQ(w, 6.0f);

    // Instance n (from 1) becomes an object of typeIds[n - 1].
    const struct {
        const char* level;
        std::vector<int32_t> typeIds;
        const char* animation;  // the models bound and the objects animated
        const char* landscape;  // its line on the debug channel, or null without a landscape
        uint32_t interface;     // the objects its interface adds: the HUD page's object and widgets
        const char* sounds;
        uint32_t madeByObjects;  // objects that placed objects made (the player's weapons)
    } levels[] = {
        // The pages' objects (the HUD, the main menu, the difficulties,
        // loading, the four options pages, the cheats page, the two dialogs,
        // saving and the save slots) and the two logo widgets bind their skins
        // to their two animations; the texts (the cheats page's entry box and
        // twelve descriptions among them) and six save slots.
        // The front end's extras, credits, legal and failed pages add their
        // page objects and texts, and the menus' pointer its cursor. The
        // cheats page has its prompt; the options pages their checkboxes
        // and choices (two on the sound page, ten on the graphics page, three
        // more items on the controls page), the controls page the jump's key,
        // and the extras the progress reset and the begin-at-a-level item.
        {"lev_shell",
         {95, 93, 75, 94},
         "models 36\nanimated 19\n",
         nullptr, 115, "sound_definitions 15\n", 0},  // background, light, marker, ambient sound
        // mission, marker, two soldiers, two trees, a building, a pickup, a sheep, an ambient
        // sound, the mission's timer and counter, the level's global settings, two
        // default game objects, the opening shot's camera path and its cue, two
        // powder kegs and an effect source, two lights and a third default game
        // object (the glass case), a generic AI soldier dropped as a ragdoll, a stone
        // table and a second cup, two target dummies (default game objects), two
        // peasants (bound to the soldier's animations and their idle) and their
        // drop-off (a trigger volume), a mounted gun, a timed bomb and a pickup generator; the soldiers'
        // skin is bound to their walk and their reference pose, the hut's to its
        // idle and its reference pose, the trees', the crate's, the boulder's, the glass case's and the dummies' to their
        // own, and the soldiers' skin to the path's and the cue's animations. It stands on a landscape of one
        // mesh in 12 x 12 cells, which is one fixed body. The page objects (the HUD, pause, dialogs, saving)
        // bind their skins too, and so do the HUD's model widgets (health, compass and
        // objective pointer, ten crosshairs, four lock markers, four hit indicators, the weapon's
        // background, nine weapon icons, the infinity marker, the sniper's scope, eight select arrows
        // and the flag base's dial); a "ui_ear" tells a mission text; the player is
        // there with its machine gun, its skin bound to its 46 animations and the
        // gun's to its two (and the gurner's and the shark gun's, the same gun, to the same two), so
        // the mission is played without the front end's pages; the level's
        // sounds are the wind, the bird, seven music tracks, the radio's line
        // and the player's 63 sounds, the peasants' two cues and 46 lines and the sheep's three cries (and the pub's 32: its two loops, six cues and the landlord's 24 lines),
        // the soldiers' 152 voice lines and the captains' 95, a flung body's three whooshes, the player's
        // other lines and its weapons' sounds, the teammates' lines and order cues, and the timed bomb's
        // and the mounted gun's sounds. Each soldier holds its bow (the gun's
        // model), bound to the gun's two animations; the soldiers' skin is
        // bound to their 31 stances and the poses their class traits play
        // (but the blows hand to hand and the taunts: they fight from range)
        // as well, and, as the player is, at their
        // collision level of detail, and at their coarser level for drawing
        // from afar (so are the alarm troops below). Then come two alarm generators (the
        // first makes the alarm controller, of the soldier's template, as it loads) and
        // the marker their troops walk to; the grunt troop wears the soldiers' skin with
        // all its animations, the captain its own coat with the soldiers' walk and pose
        // and every animation of its own table but its grenade throw and all fours, and its
        // machine gun the gun's model. A second
        // timer, bound to the soldier's skin with its cue, makes a platoon later.
        // Last come the two teammates in the soldiers' skin (the caped
        // companion's bound to its own walk and pose, which have its chest and
        // shoulders); the caped companion makes its cape (bound to its own pose
        // and, for its ragdoll, its collision model to its collision pose), and
        // the HUD has the four teammate texts and the bunch-of-fives hint. Before the mounted gun stand the pub and the reward
        // poster on its wall; the pub's shop page adds its page object, 19
        // model widgets (interior, cursor, two bars, the award's icon and the
        // 14 slots) and 15 texts (the HUD's doorway hint and closed notice among them);
        // the end-of-mission page adds its page object (bound to its two poses) and ten
        // texts (its title, eight rows and the wanted poster), the failed
        // mission's page its page object and three texts (title, reason, quit);
        // the pause page has six items (resume, save, quit, start again, quick
        // load, next level); the HUD's peasant icon and its three counts, the
        // count of what is left of a base to hold and the bomb's arming bar.
        // Last of all: two guards far ahead, the effect showcase's, the locked
        // effect's and the grade's sources, the mirror ball and its
        // environment-map marker, a token, and the sky's four walls and top.
        {"lev_1_m1",
         {136, 75, 60, 60, 143, 143, 139, 37, 87, 94, 133, 132, 137, 0, 0, 135, 148, 90, 90, 149, 93, 93, 0, 150, 156, 0, 37,
          0, 0, 53, 53, 138, 78, 52, 51, 55, 0, 161, 140, 140, 75, 133, 153, 154, 60, 60, 149, 149, 149, 0, 92, 42,
          95, 95, 95, 95, 95},
         "models 1074\nanimated 114\n",
         "landscape meshes 1 cells 12 12 1 body 1\n", 134, "sound_definitions 584\n", 3},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.level);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        DebugChannel_Open(pipeFds[1], 0);
        const bool loaded = m_game->LoadLevelNarrow(level.level, 0, false);
        DebugChannel_Close();
        close(pipeFds[1]);
        std::string report;
        char buffer[256];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, size_t(n));
        close(pipeFds[0]);

        ASSERT_TRUE(loaded);
        EXPECT_STREQ(m_game->m_levelManager->GetLevelName(true), level.level);
        EXPECT_EQ(objects->GetInstanceCount(), uint32_t(level.typeIds.size()));
        const uint32_t live = uint32_t(level.typeIds.size()) + level.interface + level.madeByObjects;
        EXPECT_EQ(objects->GetList(OBJLIST_ALL)->GetCount(), live);
        for (size_t i = 0; i < level.typeIds.size(); ++i) {
            Object* object = objects->FindObjectByInstance(uint32_t(i + 1));
            ASSERT_NE(object, nullptr) << "instance " << i + 1;
            EXPECT_EQ(object->GetTypeId(), level.typeIds[i]) << "instance " << i + 1;
        }
        // The debug channel reports the level and the objects it started with.
        const std::string expected = "level " + std::string(level.level) + "\nobjects " + std::to_string(live) +
                                     "\n" + level.animation + level.sounds + "rumble_definitions 2\n";
        EXPECT_NE(report.find(expected), std::string::npos) << report;
        if (level.landscape != nullptr) {
            EXPECT_NE(report.find(level.landscape), std::string::npos) << report;
        } else {
            EXPECT_EQ(report.find("landscape"), std::string::npos) << report;
        }
        EXPECT_EQ(m_game->m_landscape->IsLoaded(), level.landscape != nullptr);
    }
    // The mission's global settings gave the weapons their limits.
    const GameWeapon* weapons = m_game->m_globalWeapons;
    EXPECT_EQ(weapons[WEAPON_MACHINEGUN].maxClip, 50);
    EXPECT_EQ(weapons[WEAPON_RIFLE].maxAmmo, 60);
    EXPECT_EQ(weapons[WEAPON_STICKYBOMB].maxAmmo, 6);
    float bounds[6];
    m_game->m_landscape->GetWorldBounds(bounds);
    const float expectedBounds[6] = {-60.0f, -60.0f, -1.0f, 60.0f, 60.0f, 50.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], expectedBounds[i]) << i;
    // A ball of an object, dropped onto the ground (height 0), comes to rest on it.
    {
        PK_BodyDesc desc;
        desc.shape = new PK_SphereShape(0.5f);
        const float at[3] = {5.0f, 5.0f, 3.0f};
        PK_SetTransform(desc.transform, nullptr, at);
        PhysicsBody* ball = PK_Body::Create(desc);
        desc.shape->RemoveReference();
        Object owner;
        SetBodyObject(ball, &owner);
        ASSERT_TRUE(m_game->m_physics->IsCreated());
        m_game->m_physics->AddBody(ball);
        for (int i = 0; i < 120; ++i) m_game->m_physics->Step(1, 1.0f / 60.0f);
        float p[3];
        ball->GetPosition(p);
        EXPECT_NEAR(p[2], 0.5f, 0.05f);
        m_game->m_physics->DestroyBody(ball);
    }
    // The soldiers stand at attention (the template's twelfth animation, after
    // its collision pose; half a second long, looping), and the stance plays on.
    Object* soldier = objects->FindObjectByInstance(3);
    ASSERT_NE(soldier->GetAnimInstance(), nullptr);
    EXPECT_EQ(soldier->GetAnimInfo(0)->curAnimType, 11);
    const float before = soldier->GetAnimInfo(0)->curFrame;
    Object::UpdateAnimation(soldier, 0.2f, false);
    const float now = soldier->GetAnimInfo(0)->curFrame;
    EXPECT_NEAR(now, std::fmod(before + 0.2f, 0.5f), 1e-5f);
    EXPECT_EQ(soldier->GetPoseLayers()[0].time, int32_t(now * 30.0f));
    // The second soldier's own health beats its template's.
    EXPECT_FLOAT_EQ(objects->FindObjectByInstance(3)->GetMaxHealth(), 50.0f);
    EXPECT_FLOAT_EQ(objects->FindObjectByInstance(4)->GetMaxHealth(), 80.0f);
}

TEST_F(SampleDataTest, AFolderThatCannotBeMadeIsReported) {
    const std::string blocked = m_folder.WriteFile("plain_file", "x");
    std::string error;
    EXPECT_TRUE(WriteSampleData(blocked + "/data", &error).empty());
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

// A disk that fills up part way: each file may grow to 1 MiB only (the
// process's file-size limit, whose signal is ignored so that a write past it
// fails as on a full disk). The start-up files fit, the mission's archive does
// not: writing stops with an error instead of listing cut-off archives.
TEST_F(SampleDataTest, AFolderThatFillsUpIsReportedAndNothingIsListed) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const std::vector<std::string> written = WriteSampleData(m_folder.Path() + "/full", &error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(written.empty()) << written.size() << " files listed as written";
    EXPECT_NE(error.find("could not write"), std::string::npos) << error;
}

}  // namespace
