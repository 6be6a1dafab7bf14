/*
 * Checks how the object system loads the five asset chunks of a level and what its tables answer
 * afterwards. Most tests load the fixture level, sometimes with changed skins or animations, then
 * look records up by name, index or offset and compare them with values worked out from the specs.
 * Others rebuild a model table, drop and restore device buffers, or read single properties. The
 * last tests call the loaders directly with damaged or oversized chunks, and there the shared
 * error counter shows that a refusal was reported exactly once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/anim/anm_skinning.h"
#include "game/objects/object_template.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// The index is not checked, so lod must be below the template's LOD count.
uint32_t Cutoff(const ObjectTemplate* t, uint32_t lod) {
    return ObjDefLodCutoffs(t->m_objdef.Get())[lod];
}

// Covers lookups by name, index and offset for each kind of table, including the answers for
// unknown, empty and null input.
TEST_F(AssetTest, FixtureLevelLoadsAndItsNamesAreFound) {
    ASSERT_TRUE(LoadFixture());
    EXPECT_EQ(g_assetErrors, 0);
    EXPECT_NE(m_system->FindSkin("grunt_lod0"), nullptr);
    // Comparing the two results shows that case is ignored and that both spellings reach the same
    // skin. The inequality check above it keeps two nulls from passing here.
    EXPECT_EQ(m_system->FindSkin("GRUNT_LOD0"), m_system->FindSkin("grunt_lod0"));
    EXPECT_EQ(m_system->FindSkin("nothing"), nullptr);
    // A lookup takes the bare base name, while the record keeps its folder and extension.
    EXPECT_STREQ(SkinName(m_system->FindSkin("crate_col")), "models\\crate_col.skn");

    ANM_Anim* walk = m_system->FindAnim("Grunt_Walk");
    ASSERT_NE(walk, nullptr);
    // Animations are numbered from 0 in chunk order, so with three of them both -1 and 3 are out
    // of range. A null animation has index -1.
    EXPECT_EQ(m_system->GetAnimIndex(walk), 0);
    EXPECT_EQ(m_system->GetAnimByIndex(2), m_system->FindAnim("crate_ref"));
    EXPECT_EQ(m_system->GetAnimByIndex(-1), nullptr);
    EXPECT_EQ(m_system->GetAnimByIndex(3), nullptr);
    EXPECT_EQ(m_system->GetAnimIndex(nullptr), -1);
    ANM_Anim* crate = m_system->FindAnim("crate_ref");
    // Offset 0 stands for no animation in both directions, which lets a null pointer survive being
    // turned into an offset and back.
    EXPECT_EQ(m_system->AnimOffsetToPointer(m_system->AnimPointerToOffset(crate)), crate);
    EXPECT_EQ(m_system->AnimPointerToOffset(nullptr), 0u);
    EXPECT_EQ(m_system->AnimOffsetToPointer(0), nullptr);

    // An empty name has to miss without matching some table, since templates such as the marker
    // carry one to say that they have no properties.
    EXPECT_EQ(m_system->FindPropertyTable(""), nullptr);
    EXPECT_EQ(m_system->FindPropertyTable(nullptr), nullptr);
    EXPECT_NE(m_system->FindPropertyTable("CRATE_PROPS"), nullptr);

    // Template numbers start at 1, unlike animation indices, and 0 means none. With ten templates
    // in the fixture, 11 is the first number past the end.
    EXPECT_EQ(m_system->GetTemplateByIndex(0), nullptr);
    EXPECT_EQ(m_system->GetTemplateByIndex(11), nullptr);
    ObjectTemplate* grunt = m_system->FindTemplate("grunt_soldier");
    ASSERT_NE(grunt, nullptr);
    EXPECT_EQ(m_system->GetTemplateIndex(grunt), 1u);
    EXPECT_EQ(m_system->GetTemplateByIndex(1), grunt);
    EXPECT_EQ(m_system->FindTemplate("missing_template"), nullptr);
    // Two instances, none and two more make 4. The one whose template is missing counts as well.
    EXPECT_EQ(m_system->GetInstanceCount(), 4u);
}

// Offsets and pointers are accepted when they hit a record's start exactly; being somewhere inside
// the loaded animations is not enough.
TEST_F(AssetTest, OnlyTheStartOfAnAnimationMapsBackToIt) {
    ASSERT_TRUE(LoadFixture());
    ASSERT_EQ(m_system->GetAnimCount(), 3u);
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ANM_Anim* anim = m_system->GetAnimByIndex(k);
        const uint32_t offset = m_system->AnimPointerToOffset(anim);
        // A real animation must not get offset 0, as that value already means none.
        ASSERT_NE(offset, 0u);
        EXPECT_EQ(m_system->GetAnimIndex(anim), k);
        EXPECT_EQ(m_system->AnimOffsetToPointer(offset), anim);
        // A saved offset into the middle of a record names no animation.
        EXPECT_EQ(m_system->AnimOffsetToPointer(offset + 4), nullptr);
        // One byte before a record is either the tail of what precedes it or outside the records,
        // and neither may be rounded to a neighbour.
        EXPECT_EQ(m_system->AnimOffsetToPointer(offset - 1), nullptr);
        // Built by hand to point 4 bytes into the record. It is used for its address alone and not
        // read through here.
        const auto* inside = reinterpret_cast<const ANM_Anim*>(reinterpret_cast<const uint8_t*>(anim) + 4);
        EXPECT_EQ(m_system->GetAnimIndex(inside), -1);
    }
    // An offset close to the 32-bit limit could wrap round when added to a base address, so it has
    // to be turned down as an offset.
    EXPECT_EQ(m_system->AnimOffsetToPointer(0xFFFFFFF0u), nullptr);
}

// Checks the values derived from properties at load: LOD choices, cut-offs, variant lengths and
// the names kept in the object definition.
TEST_F(AssetTest, LodWordsCutOffsAndVariants) {
    ASSERT_TRUE(LoadFixture());
    const ObjectTemplate* grunt = m_system->FindTemplate("Grunt_Soldier");
    const ObjectTemplate* crate = m_system->FindTemplate("crate");
    // "collision_lod_index" equal to the LOD count reads back as none.
    EXPECT_EQ(grunt->m_collisionLod, -1);
    // The grunt's table has no "shadow_lod_index", and a missing LOD property also reads as -1.
    EXPECT_EQ(grunt->m_shadowLod, -1);
    // With one LOD the only cut-off is the last one, whatever "lodcutoff_0" says.
    EXPECT_EQ(Cutoff(grunt, 0), 0xFFFFFFFFu);
    // The shadow LOD's cut-off is replaced by its property too; the last is always open.
    EXPECT_EQ(crate->m_shadowLod, 0);
    // The crate lists two skins and so has two LODs: index 0 takes the 77 from "lodcutoff_0", and
    // index 1 is the last.
    EXPECT_EQ(Cutoff(crate, 0), 77u);
    EXPECT_EQ(Cutoff(crate, 1), 0xFFFFFFFFu);

    TemplateVariant* variants = TemplateVariants(grunt);
    ASSERT_NE(variants, nullptr);
    EXPECT_EQ(variants[0].m_anim.Get(), m_system->FindAnim("grunt_walk"));
    // The walk runs from 0 to 60 at 30 per second, giving 2 seconds; the reference runs from 0 to
    // 30, giving 1.
    EXPECT_FLOAT_EQ(variants[0].m_length, 2.0f);
    EXPECT_FLOAT_EQ(variants[1].m_length, 1.0f);
    EXPECT_FLOAT_EQ(TemplateVariants(crate)[0].m_length, 1.0f);  // (40 - 10) / (15 x 2)
    const ObjectDef* def = grunt->m_objdef.Get();
    EXPECT_STREQ(def->m_name, "Grunt_Soldier");
    // The index found for an animation's name is the variant's number. "grunt_ref" is listed
    // second, so it gives 1 whatever the case of the key.
    EXPECT_EQ(KIV_HashTable::FindIndex("GRUNT_REF", ObjDefVariantTable(def)), 1);
    EXPECT_STREQ(ObjDefLodName(def, 0), "grunt_lod0");
    EXPECT_EQ(ObjDefProperties(def), m_system->FindPropertyTable("grunt_props"));
    EXPECT_EQ(ObjDefProperties(m_system->FindTemplate("marker")->m_objdef.Get()), nullptr);
}

// Checks what is worked out once for each template: its shared cache word, scale list, bounds and
// collision flags.
TEST_F(AssetTest, SharedGroupsScalesBoundsAndCollisionFlags) {
    ASSERT_TRUE(LoadFixture());
    const ObjectTemplate* grunt = m_system->FindTemplate("Grunt_Soldier");
    const ObjectTemplate* crate = m_system->FindTemplate("crate");
    // Two variants, the second the reference one: shared cache, its group in bits 16-30.
    EXPECT_EQ(grunt->m_animCacheWord & 0x80000000u, 0x80000000u);
    // The mask drops bit 31, the shared mark. A word of 0x80010003, for example, shifts to 0x8001
    // and leaves group 1.
    const uint32_t group = (grunt->m_animCacheWord >> 16) & 0x7FFF;
    EXPECT_LT(group, m_system->GetSharedGroupCount());
    EXPECT_NE(m_system->GetSharedCacheSlot(group), nullptr);
    // The slot of a valid group exists straight after loading but holds nothing yet, so its
    // address and its content are tested apart.
    EXPECT_EQ(*m_system->GetSharedCacheSlot(group), nullptr);
    // The group count itself is the first number out of range and must give null, not a slot past
    // the end.
    EXPECT_EQ(m_system->GetSharedCacheSlot(m_system->GetSharedGroupCount()), nullptr);
    // One variant: no cache word.
    EXPECT_EQ(crate->m_animCacheWord, 0u);
    // The grunt is the one template here with more than one variant, so this count is not simply
    // the number of such templates.
    EXPECT_EQ(m_system->GetSharedGroupCount(), 2u);

    // "scale_total" sets the number of entries. "scale_value_0" fills the axes of entry 0 with 2,
    // while "scale_x_1" changes just x of entry 1 to 3 and leaves y at its default of 1.
    ASSERT_EQ(crate->m_scaleCount, 2u);
    const float* s0 = TemplateScale(crate, 0);
    const float* s1 = TemplateScale(crate, 1);
    EXPECT_FLOAT_EQ(s0[0], 2.0f);
    EXPECT_FLOAT_EQ(s0[2], 2.0f);
    EXPECT_FLOAT_EQ(s1[0], 3.0f);
    EXPECT_FLOAT_EQ(s1[1], 1.0f);
    EXPECT_EQ(TemplateScale(crate, 2), nullptr);
    EXPECT_EQ(grunt->m_scaleCount, 0u);

    // No model holds a box: the box stays at the origin.
    EXPECT_FLOAT_EQ(crate->m_radius, 0.0f);
    EXPECT_FLOAT_EQ(crate->m_smallestHalfExtent, 0.0f);
    EXPECT_FLOAT_EQ(crate->m_boxMax[0], 0.0f);

    // "collide_poly" is true and "concave" false on the crate, which gives 1. The grunt and the
    // marker set neither property and get 0.
    EXPECT_EQ(crate->m_collisionFlags, 1u);
    EXPECT_EQ(grunt->m_collisionFlags, 0u);
    EXPECT_EQ(m_system->FindTemplate("marker")->m_collisionFlags, 0u);
    // -1 means that no variant fits, both for a template with variants but no collision LOD and
    // for one with no variants at all.
    EXPECT_EQ(m_system->FindCollisionVariant(grunt, 0), -1);
    EXPECT_EQ(m_system->FindCollisionVariant(m_system->FindTemplate("marker"), 0), -1);
}

// Follows one skin through binding: each variant gets its own model for the same skin, and the
// template's box is taken from the mesh.
TEST_F(AssetTest, SkinsAreBoundToTheVariantsAnimationsAndBoxTheTemplate) {
    ASSERT_TRUE(LoadFixture());
    const ObjectTemplate* grunt = m_system->FindTemplate("Grunt_Soldier");
    const ObjectDef* def = grunt->m_objdef.Get();
    for (uint32_t variant = 0; variant < 2; ++variant) {
        const auto* binding = static_cast<const ANM_SkinBinding*>(ObjDefModel(def, variant, 0));
        ASSERT_NE(binding, nullptr) << variant;
        // A binding pairs the skin with one animation, so the walk's model must not end up on the
        // reference animation's nodes.
        EXPECT_EQ(binding->anim.Get(), TemplateVariants(grunt)[variant].m_anim.Get());
        EXPECT_EQ(binding->skin.Get(), m_system->FindSkin("grunt_lod0"));
        ASSERT_EQ(binding->meshCount, 1u);
        // Slot 1 is the second bone, the spine. A null here would mean that the bone's name was
        // not found in this variant's animation.
        EXPECT_NE(binding->meshes[0]->bound.nodes[1].Get(), nullptr);
    }
    // The quad spans (0, 0, 0) to (1, 1, 0).
    EXPECT_FLOAT_EQ(grunt->m_boxMax[0], 1.0f);
    EXPECT_FLOAT_EQ(grunt->m_boxMax[1], 1.0f);
    // The centre lies halfway between the corners, and the radius is half the diagonal: sqrt(0.5 x
    // 0.5 + 0.5 x 0.5), about 0.707. The quad is flat in z, so its smallest half extent is 0.
    EXPECT_FLOAT_EQ(grunt->m_centre[0], 0.5f);
    EXPECT_NEAR(grunt->m_radius, std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(grunt->m_smallestHalfExtent, 0.0f);
    // The group's node index is filtered by the reference animation's nodes:
    // pelvis and spine get slots 1 and 2, the walk's mover shares slot 0.
    EXPECT_EQ(grunt->m_animCacheWord & 0xFFFF, 3u);
    EXPECT_EQ(ANM_FindNode(m_system->FindAnim("grunt_walk"), nullptr, "mover_root")->cacheIndex, 0);
    // One cache serves both variants, so a bone that they share must have the same slot in each,
    // or a pose stored for one would be read wrongly for the other.
    EXPECT_EQ(ANM_FindNode(m_system->FindAnim("grunt_walk"), nullptr, "spine")->cacheIndex,
              ANM_FindNode(m_system->FindAnim("grunt_ref"), nullptr, "spine")->cacheIndex);
    // Binding again frees what the table held.
    m_system->BuildModelTable(const_cast<ObjectTemplate*>(grunt), nullptr, "grunt_walk");
    // The new table names the walk alone, so variant 0 gets a fresh model and variant 1 is left
    // empty.
    EXPECT_NE(ObjDefModel(def, 0, 0), nullptr);
    EXPECT_EQ(ObjDefModel(def, 1, 0), nullptr);
}

// Gives the grunt's mesh vertex and strip data for the device, then drops and restores the device
// resources as a reset would.
TEST_F(AssetTest, SkinGeometryIsRegisteredAndComesBackAfterADeviceReset) {
    FixtureLevel level;
    SknMeshSpec mesh = SknQuadMesh("body", "pelvis", "spine");
    mesh.hasHW = true;
    mesh.hw.vertexCount = 4;
    // 12 bytes are one position of three floats, and the four corners below fill 48 bytes.
    mesh.hw.stride[0] = 12;
    const float corners[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    mesh.hw.data[0].resize(sizeof(corners));
    std::memcpy(mesh.hw.data[0].data(), corners, sizeof(corners));
    mesh.hw.elements = {{0, 0, 0, 15}};
    mesh.hw.decode[0] = mesh.hw.decode[1] = mesh.hw.decode[2] = 1.0f;
    mesh.primitives[0].hwTriangles = true;
    // As a strip, 0 1 3 2 makes the triangles 0-1-3 and 1-3-2, which together cover the quad.
    mesh.primitives[0].strip = {0, 1, 3, 2};
    // Keeps the name of the skin it replaces, so the grunt's template still finds it by
    // "grunt_lod0".
    level.skins[0] = SknNamed("models\\grunt_lod0.skn", {{"lod0", {mesh}}});
    ASSERT_TRUE(Load(level));
    // Registration needs a device, so stop here if there is none.
    ASSERT_NE(m_game->GetDevice(), nullptr);
    ANM_SkinMesh* body = nullptr;
    // The callback keeps the last mesh visited, which is the right one because this skin has a
    // single mesh.
    ANM_ForEachSkinMesh(m_system->FindSkin("grunt_lod0"), [&](ANM_SkinMesh* m, const char*) { body = m; });
    ASSERT_NE(body, nullptr);
    // These pointers are held across the reset on purpose: the same records must lose their
    // buffers and get them back in place.
    const GFX_HWVertices* vertices = body->hwVertices.Get();
    const GFX_HWTriangles* strip = body->primitives.Get()[0].hwTriangles.Get();
    EXPECT_NE(vertices->flags & GFX_HW_REGISTERED, 0u);
    EXPECT_NE(vertices->streams[0].buffer, 0u);
    EXPECT_NE(strip->flags & GFX_HW_REGISTERED, 0u);
    // The first call does the release half alone, and the next one the restore half, so the state
    // between them can be checked.
    m_system->RestoreDeviceResources(true, false);
    EXPECT_EQ(vertices->flags & GFX_HW_REGISTERED, 0u);
    EXPECT_EQ(strip->buffer, 0u);
    m_system->RestoreDeviceResources(false, true);
    EXPECT_NE(vertices->flags & GFX_HW_REGISTERED, 0u);
    EXPECT_NE(strip->buffer, 0u);
    // The template's box comes from the decoded positions.
    EXPECT_FLOAT_EQ(m_system->FindTemplate("Grunt_Soldier")->m_boxMax[1], 1.0f);
}

// The readers return whether the key was found. On a miss the caller's variable keeps its value,
// which lets callers set a default beforehand.
TEST_F(AssetTest, PropertyReadersCutLongStringsAndLeaveMissingOutputsAlone) {
    ASSERT_TRUE(LoadFixture());
    const PropertyTable* table = m_system->FindPropertyTable("grunt_props");
    ASSERT_NE(table, nullptr);
    char text[32];
    // Filling the buffer first means that a length of 31 proves a terminator was written at the
    // last byte, with 31 of the 32 characters kept.
    std::memset(text, '#', sizeof(text));
    ASSERT_TRUE(ObjectSystem::GetPropertyString(&table->m_keys, "long_name", table->m_values, text));
    EXPECT_EQ(std::strlen(text), 31u);
    uint32_t word = 99;
    EXPECT_TRUE(ObjectSystem::GetPropertyWord(&table->m_keys, "TAG", table->m_values, &word));
    EXPECT_EQ(word, 7u);
    // 99 is not a value in the table, so any write by the failed reads below would show.
    word = 99;
    // One key is longer and one shorter than the stored "tag", so neither kind of partial match
    // may pass.
    EXPECT_FALSE(ObjectSystem::GetPropertyWord(&table->m_keys, "tags", table->m_values, &word));
    EXPECT_FALSE(ObjectSystem::GetPropertyWord(&table->m_keys, "ta", table->m_values, &word));
    EXPECT_EQ(word, 99u);
    bool flag = true;
    // Templates can lack a table, so null keys or null values count as not found.
    EXPECT_FALSE(ObjectSystem::GetPropertyBool(nullptr, "tag", table->m_values, &flag));
    EXPECT_FALSE(ObjectSystem::GetPropertyBool(&table->m_keys, "tag", nullptr, &flag));
    EXPECT_TRUE(flag);
}

// Record numbers start at 1 and run on through the groups. With two records in the first group and
// none in the second, 3 is the first record of the third group, and 5 is past the end.
TEST_F(AssetTest, InstanceRecordsAreNumberedAcrossGroups) {
    ASSERT_TRUE(LoadFixture());
    EXPECT_EQ(m_system->FindInstanceRecord(0), nullptr);
    EXPECT_EQ(m_system->FindInstanceRecord(5), nullptr);
    const InstanceRecord* third = m_system->FindInstanceRecord(3);
    ASSERT_NE(third, nullptr);
    char name[32];
    // The template's name sits 4 bytes into the record, in a field of 32 bytes.
    std::memcpy(name, reinterpret_cast<const char*>(third) + 4, sizeof(name));
    EXPECT_STREQ(name, "Grunt_Soldier");
}

// "ab" is shorter than an extension such as ".skn", so a comparison that steps back from the end
// of the stored name has to check its length first.
TEST_F(AssetTest, ShortStoredNamesAreComparedWithoutReadingBeforeThem) {
    FixtureLevel level;
    // The fixture's templates still name the old skins, yet the load must succeed: an unknown skin
    // is no reason to refuse a template.
    level.skins = {SknNamed("ab"), SknNamed("x\\y.skn")};
    ASSERT_TRUE(Load(level));
    EXPECT_NE(m_system->FindSkin("ab"), nullptr);
    EXPECT_NE(m_system->FindSkin("y"), nullptr);
    EXPECT_EQ(m_system->FindSkin("q"), nullptr);
}

// A name is found only by its whole stored base: "_3" adds a multiple of the
// fixture tables' bucket count to a name's hash, so "crate_3" and
// "grunt_walk_3" share their buckets with "crate" and "grunt_walk", which
// come first there.
TEST_F(AssetTest, ANameThatExtendsAnotherFindsItsOwnFile) {
    FixtureLevel level;
    // Appended after "crate", so the older name is met first in the bucket they share.
    level.skins.push_back(SknNamed("models\\crate_3.skn"));
    level.anims.push_back(AnmNamed("anims\\grunt_walk_3.anm", 0, 30, 30, 1));
    ASSERT_TRUE(Load(level));
    EXPECT_STREQ(SkinName(m_system->FindSkin("crate_3")), "models\\crate_3.skn");
    EXPECT_STREQ(SkinName(m_system->FindSkin("crate")), "models\\crate.skn");
    EXPECT_STREQ(AnimName(m_system->FindAnim("grunt_walk_3")), "anims\\grunt_walk_3.anm");
    EXPECT_STREQ(AnimName(m_system->FindAnim("grunt_walk")), "anims\\grunt_walk.anm");
    // Extends "crate_3" by one character, so matching a stored name against just the start of the
    // request would wrongly find a skin.
    EXPECT_EQ(m_system->FindSkin("crate_33"), nullptr);
}

// Each corruption must be refused through the error callback, never read outside its chunk.
struct Corruption {
    const char* what;
    int chunk;  // 0 skins, 1 anims, 2 properties, 3 templates, 4 instances
    // Damages one chunk in place; the other four are loaded as written.
    std::function<void(std::vector<uint8_t>&)> edit;
};

// Damages a good chunk in one spot for each case, so that the refusal can be put down to that
// field alone.
TEST_F(AssetTest, MalformedChunksAreRefused) {
    const FixtureLevel level;
    const std::vector<uint8_t> props = WritePropertyChunk(level.tables);
    const std::vector<uint8_t> temps = WriteTemplateChunk(level.templates);
    const std::vector<uint8_t> insts = WriteInstanceChunk(level.instances);
    // The first word is the size of the name hash image that follows it. With a size of 100, the
    // count is at 104 and the first table or record at 108.
    const uint32_t propNames = LevelAssetGet32(props, 0);
    const uint32_t tempNames = LevelAssetGet32(temps, 0);
    const size_t firstTable = 8 + propNames;
    const size_t firstRecord = 8 + tempNames;
    // The instance chunk has no hash image in front; it starts with the group count, and the first
    // record begins at byte 8.
    const size_t firstInstance = 8;
    // The lambdas that use the offsets above capture them by value. Sizes are read from the bytes
    // being edited, so the cases follow the writers' layout when names change.
    const std::vector<Corruption> cases = {
        {"skin size beyond the payload", 0,
         [](std::vector<uint8_t>& b) { LevelAssetPut32(b, 8 + LevelAssetGet32(b, 0), 0x100000); }},
        {"more skins than images", 0,
         [](std::vector<uint8_t>& b) { LevelAssetPut32(b, 4 + LevelAssetGet32(b, 0), 9); }},
        {"hash image larger than the payload", 0,
         [](std::vector<uint8_t>& b) { LevelAssetPut32(b, 0, 0x7FFFFFF0); }},
        {"skin name payload too short for an index", 0,
         [](std::vector<uint8_t>& b) { LevelAssetPut32(b, 4 + 8, 0); }},
        {"animation cut short", 1, [](std::vector<uint8_t>& b) { b.resize(b.size() - 8); }},
        {"property key image too large", 2,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, firstTable, 0xFFFFFFF0u); }},
        {"property value count too large", 2,
         [=](std::vector<uint8_t>& b) {
             // A table starts with the size of its key image, so the value count comes after that
             // word and the image.
             LevelAssetPut32(b, firstTable + 4 + LevelAssetGet32(b, firstTable), 0x40000000u);
         }},
        {"property value offset beyond its data", 2,
         [=](std::vector<uint8_t>& b) {
             // Sets the first value's offset equal to the size of the value data, which is the
             // first position outside it. A test for greater-than alone would let this through.
             const size_t k = LevelAssetGet32(b, firstTable);
             LevelAssetPut32(b, firstTable + 12 + k, LevelAssetGet32(b, firstTable + 8 + k));
         }},
        {"table count too large", 2,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, 4 + propNames, 1000); }},
        {"512 templates", 3, [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, 4 + tempNames, 512); }},
        {"record size beyond the payload", 3,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, firstRecord, 0x10000); }},
        {"variant names beyond the record", 3,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, firstRecord + 48, 0xFFFFFF00u); }},
        {"variant count x LOD count overflows", 3,
         [=](std::vector<uint8_t>& b) {
             // 0x10000 x 0x10000 is 2^32, which becomes 0 in 32 bits, so a size check on the
             // wrapped product would see an empty table and pass.
             LevelAssetPut32(b, firstRecord + 36, 0x10000);
             LevelAssetPut32(b, firstRecord + 40, 0x10000);
         }},
        {"model table over the variant hash image", 3,
         [=](std::vector<uint8_t>& b) {
             // The offset stays inside the record but lands on the hash image, so range checks
             // don't catch it; the parts must also be kept from overlapping.
             LevelAssetPut32(b, firstRecord + 56, LevelAssetGet32(b, firstRecord + 44));
         }},
        {"variant names over the variant hash image", 3,
         [=](std::vector<uint8_t>& b) {
             LevelAssetPut32(b, firstRecord + 48, LevelAssetGet32(b, firstRecord + 44));
         }},
        {"variant image offset beyond the record", 3,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, firstRecord + 44, 0x7FFFFFFF); }},
        {"instance record beyond the payload", 4,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, firstInstance, 0x100000); }},
        {"instance value table offset beyond the record", 4,
         [=](std::vector<uint8_t>& b) { LevelAssetPut32(b, firstInstance + 88, 0xFFFFFF00u); }},
        {"more groups than the payload holds", 4, [](std::vector<uint8_t>& b) { LevelAssetPut32(b, 0, 50); }},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start empty, because the chunks accepted in the case before are still
        // loaded.
        m_system->UnloadLevel();
        // Fresh copies for each case, in the order that Corruption::chunk counts them, so an edit
        // can't leak into the next one.
        std::vector<uint8_t> chunks[5] = {WriteSkinChunk(level.skins), WriteAnimChunk(level.anims), props,
                                          temps, insts};
        c.edit(chunks[c.chunk]);
        g_assetErrors = 0;
        // Unlike Load, this runs all five loaders even after a refusal, to see how the other
        // chunks fare beside the damaged one.
        bool loaded[5];
        loaded[0] =
            m_system->LoadSkinsFromMemory(chunks[0].data(), uint32_t(chunks[0].size()), &CountAssetError);
        loaded[1] =
            m_system->LoadAnimsFromMemory(chunks[1].data(), uint32_t(chunks[1].size()), &CountAssetError);
        loaded[2] = m_system->LoadPropertiesFromMemory(chunks[2].data(), uint32_t(chunks[2].size()),
                                                       &CountAssetError);
        loaded[3] =
            m_system->LoadTemplatesFromMemory(chunks[3].data(), uint32_t(chunks[3].size()), &CountAssetError);
        loaded[4] =
            m_system->LoadInstancesFromMemory(chunks[4].data(), uint32_t(chunks[4].size()), &CountAssetError);
        EXPECT_FALSE(loaded[c.chunk]);
        // Exactly one error means that the bad chunk was reported once and that the other four
        // were not refused because of it.
        EXPECT_EQ(g_assetErrors, 1);
    }
}

// Tests both sides of the limit using instance chunks alone, with no templates loaded.
TEST_F(AssetTest, MoreThan1023InstancesAreRefused) {
    InstanceSpec spec;
    spec.templateName = "crate";
    std::vector<std::vector<InstanceSpec>> groups = {std::vector<InstanceSpec>(1023, spec)};
    auto ok = WriteInstanceChunk(groups);
    EXPECT_TRUE(m_system->LoadInstancesFromMemory(ok.data(), uint32_t(ok.size()), &CountAssetError));
    m_system->UnloadLevel();
    // Adds a second group with one instance. Each group is within the limit, but the total is
    // 1024, so the sum has to be checked.
    groups.push_back({spec});
    auto tooMany = WriteInstanceChunk(groups);
    EXPECT_FALSE(
        m_system->LoadInstancesFromMemory(tooMany.data(), uint32_t(tooMany.size()), &CountAssetError));
    EXPECT_EQ(g_assetErrors, 1);
    // A refused chunk must leave no instances behind, not even the first 1023.
    EXPECT_EQ(m_system->GetInstanceCount(), 0u);
}

}  // namespace
