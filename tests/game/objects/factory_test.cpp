/*
 * Exercises object creation from a behaviour name, a template name or a bare type id. A name is
 * turned into a type id by the system's registry, the id picks an entry in the class table, and
 * CreateObject builds the object and puts it on the system's lists. Tests that pass only a
 * behaviour name or an id need no level, while those that name a template call LoadFixture first.
 * The later tests also check what is reported when a template or behaviour can't be found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "game/objects/object_factory.h"
#include "game/player/stig_turret.h"
#include "game/world/debug_channel.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

TEST_F(AssetTest, RegistryHoldsEveryNameWithItsId) {
    ASSERT_EQ(GetRegistrationCount(), 197u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < GetRegistrationCount(); ++i) {
        uint32_t id = 0;
        const char* name = GetRegisteredName(i, &id);
        names.insert(name);
        EXPECT_EQ(m_system->FindTypeId(name), id) << name;
        // 0 is what an unregistered name resolves to, so a registration with id 0 could not be
        // told from a missing one.
        EXPECT_GE(id, 1u);
        EXPECT_LE(id, 169u);
    }
    // One name is listed twice, hence 196 names for 197 entries. The lookup above held for both
    // entries, so the two carry the same id.
    EXPECT_EQ(names.size(), 196u);
    // Registering again changes nothing and reports no collision: the names hash apart.
    DebugCapture capture;
    m_system->RegisterTypes();
    // Flushed before the search, because looking for a text that should be absent would also pass
    // if the text were merely still waiting.
    KIV_DebugFlush();
    EXPECT_EQ(capture.All().find("Hash collision"), std::string::npos);
    EXPECT_EQ(m_system->FindTypeId("genericai"), 156u);
}

// Several names may share one type id, as the two proj_ names share 9, and the lookup ignores
// case. A registered name can also lead to DefaultGameObject: captain_rocket keeps its id 63,
// whereas an unknown name gets the same class with id 0.
TEST_F(AssetTest, BehaviourNamesPickTheirClasses) {
    const struct {
        const char* name;
        int32_t typeId;
        const char* className;
    } cases[] = {
        {"captain_rocket", 63, "DefaultGameObject"},
        {"no_such_behaviour", 0, "DefaultGameObject"},
        {"Grunt", 60, "BowGruntObject"},
        {"grunt", 60, "BowGruntObject"},
        {"proj_vindaloo_missile", 9, "VindalooProjectile"},
        {"proj_forge_bullet", 9, "VindalooProjectile"},
        {"pickup_healthytea", 37, "PickupObject"},
        {"pickup_generator", 51, "PickupGenerator"},
        {"stig_mgun_turret", 78, "StigTurret"},
        {"landshark_fin", 43, "PlayerWeapon variant"},
        {"player_rlgurner", 47, "PlayerWeapon variant"},
        {"marker", 75, "MarkerObject"},
        {"mission", 136, "MissionObject"},
        {"turret_upgrade", 38, "TurretUpgradeObject"},
        {"v_rockettower", 82, "RocketTowerBuilding"},
        {"train", 84, "TrainObject"},
        {"tree", 143, "TreeObject"},
        {"building", 139, "BuildingObject"},
        {"barracade", 141, "BarricadeObject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fifth argument is the spawn flags and the ninth the instance number. The type id
        // near the end counts only when both names are null.
        Object* object = CreateObject(c.name, nullptr, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                      OBJECT_TYPE_NONE, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetTypeId(), c.typeId);
        EXPECT_STREQ(GetObjectClassEntry(object->GetTypeId())->className, c.className);
        EXPECT_TRUE(object->IsInList(m_system->GetList(OBJLIST_ALL)));
        EXPECT_NE(object->GetFlags() & OBJ_POST_INIT, 0u);  // not loading: PostInit ran
    }
    // These names yield null on purpose. An unknown name still yields a default object, so a null
    // result here does not mean that the name was not found.
    for (const char* nothing :
         {"ui_pause_text", "ui_kiosk_timer", "ui_memory_warning", "director", "actor"}) {
        EXPECT_EQ(CreateObject(nothing, nullptr, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                               OBJECT_TYPE_NONE, 0),
                  nullptr)
            << nothing;
    }
    // Neither name: the type id decides; 170 makes nothing.
    EXPECT_EQ(CreateObject(nullptr, nullptr, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0, 170, 1),
              nullptr);
    // 143 is the id that "tree" resolves to in the table above, so creation by id ends at the same
    // type as creation by name.
    Object* byId =
        CreateObject(nullptr, nullptr, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0, 143, 1);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->GetTypeId(), 143);
}

TEST_F(AssetTest, StandInTableCoversEveryTypeId) {
    for (int32_t id = 0; id < OBJECT_TYPE_COUNT; ++id) {
        const ObjectClassEntry* entry = GetObjectClassEntry(id);
        const bool makesNothing = id == 113 || (id >= 157 && id <= 160) || id == 170;
        // Compared both ways: an id in the list must have no class, and an id outside it must have
        // one. A type that gains or loses its class has to be changed here too.
        EXPECT_EQ(entry->className == nullptr, makesNothing) << id;
    }
}

TEST_F(AssetTest, TemplatesChooseTheirBehaviour) {
    ASSERT_TRUE(LoadFixture());
    const struct {
        const char* templateName;
        int32_t typeId;
    } cases[] = {
        {"marker", 75},         // no "behavior": the template's own name
        {"Grunt_Soldier", 60},  // the template's "behavior" in mixed case
        {"rocket_man", 63},
        {"odd_thing", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateName);
        Object* object = CreateObject(nullptr, c.templateName, m_system, nullptr, 1023, nullptr, nullptr,
                                      nullptr, 0, OBJECT_TYPE_NONE, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetTypeId(), c.typeId);
        // The object refers to the system's own template entry, so the pointers themselves are
        // compared.
        EXPECT_EQ(object->GetTemplate(), m_system->FindTemplate(c.templateName));
        EXPECT_EQ(object->GetSpawnFlags(), 1023);
    }
    // An instance's "behavior" beats the template's.
    InstanceSpec spec;
    // Grunt_Soldier alone gives type 60, as checked above, so the 87 expected below can only come
    // from this instance value.
    spec.values = {PropValue::String("behavior", "sheep")};
    std::vector<uint8_t> record = WriteInstanceRecord(spec);
    KIV_HashTable keys;
    // The key table is read from inside the record: the 32-bit value at offset 88 is passed along
    // with the bytes from offset 92 on. The record therefore stays in scope until the object has
    // been made.
    ASSERT_TRUE(AttachKeyTable(&keys, record.data() + 92, LevelAssetGet32(record, 88), 1, nullptr));
    uint32_t imageSize, n, d;
    const uint32_t* offsets;
    const uint8_t* data;
    ASSERT_TRUE(
        ParseInstanceValues(record.data(), uint32_t(record.size()), &imageSize, &n, &offsets, &data, &d));
    const void* values[1] = {data};
    Object* sheep = CreateObject(nullptr, "Grunt_Soldier", m_system, nullptr, 1, nullptr, &keys, values, 9,
                                 OBJECT_TYPE_NONE, 0);
    ASSERT_NE(sheep, nullptr);
    EXPECT_EQ(sheep->GetTypeId(), 87);
    EXPECT_EQ(sheep->GetInstanceNumber(), 9);
}

TEST_F(AssetTest, MissingTemplateIsReportedAndMakesNothing) {
    ASSERT_TRUE(LoadFixture());
    DebugCapture capture;
    // Counted after the fixture is loaded, so that an equal count at the end shows no half-made
    // object was left on the list.
    const uint32_t before = m_system->GetList(OBJLIST_ALL)->GetCount();
    EXPECT_EQ(CreateObject(nullptr, "nobody", m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                           OBJECT_TYPE_NONE, 1),
              nullptr);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("CreateObject : Unable to find template\nnobody"), std::string::npos);
    EXPECT_EQ(m_system->GetList(OBJLIST_ALL)->GetCount(), before);
}

TEST_F(AssetTest, UnknownBehaviourIsReportedUnlessItNamesAProp) {
    ASSERT_TRUE(LoadFixture());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Reports go to two places, the debug channel and the debug log. The channel writes into a
    // pipe that is read only after the loop, which works because the few short lines fit in the
    // pipe's buffer.
    DebugChannel_Open(fds[1], 0);
    DebugCapture capture;
    const struct {
        const char* behaviour;
        const char* templateName;
        int32_t typeId;
    } cases[] = {
        {nullptr, "odd_thing", 0},          // its "behavior" is not registered: reported
        {"no_such_behaviour", nullptr, 0},  // reported
        {"target_dummy", nullptr, 0},       // a plain prop: a default game object on purpose
        {nullptr, "husk_one", 0},           // no "behavior": named after what it is
        {nullptr, "marker", 75},
    };
    for (const auto& c : cases) {
        Object* object = CreateObject(c.behaviour, c.templateName, m_system, nullptr, 1023, nullptr, nullptr,
                                      nullptr, 0, OBJECT_TYPE_NONE, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetTypeId(), c.typeId);
        EXPECT_STREQ(GetObjectClassEntry(object->GetTypeId())->className,
                     c.typeId == 0 ? "DefaultGameObject" : "MarkerObject");
    }
    DebugChannel_Close();
    // The write end has to be closed before the reading loop, since read returns 0 only once no
    // writer is left; otherwise the loop would wait forever.
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    close(fds[0]);
    // The channel line names both the behaviour and the template, with "-" standing in where no
    // template was given.
    EXPECT_NE(text.find("object unknown behaviour no_such_behaviour template odd_thing\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("object unknown behaviour no_such_behaviour template -\n"), std::string::npos)
        << text;
    // target_dummy and husk_one also end as type 0, so the type alone does not show whether a name
    // was reported.
    EXPECT_EQ(text.find("target_dummy"), std::string::npos) << text;
    EXPECT_EQ(text.find("husk_one"), std::string::npos) << text;
    KIV_DebugFlush();
    const std::string log = capture.All();
    const std::string line = "CreateObject : Unknown behaviour\nno_such_behaviour";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // The second search starts behind the first match, so it takes two separate reports, one for
    // each of the first two cases, to pass.
    EXPECT_NE(log.find(line, first + line.size()), std::string::npos) << log;
    EXPECT_EQ(log.find("target_dummy"), std::string::npos) << log;
}

TEST_F(AssetTest, TrotterBecomesThePlayer) {
    Object* player = CreateObject("trotter", nullptr, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                  OBJECT_TYPE_NONE, 0);
    ASSERT_NE(player, nullptr);
    // Creating this behaviour has a side effect on the game: the new object is stored as its
    // player.
    EXPECT_EQ(m_game->m_player, player);
    // Undoes that side effect, so the game holds no player pointer when the fixture is torn down.
    m_game->m_player = nullptr;
}

}  // namespace
