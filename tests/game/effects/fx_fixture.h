// Effects in a running Game with a physics world: a level of templates for
// effect objects, kegs and effect sources, a bank with the particle and a
// streamer texture, the sounds and rumbles effects play (through a recording
// audio back end that stands in for the game's own), and helpers that start an
// effect and find the objects it made.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_input/kiv_input.h"
#include "engine/kiv_input/kiv_rumble.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/world/game.h"
#include "tests/support/audio_writer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fx_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/recording_audio.h"
#include "tests/support/rumble_writer.h"
#include "tests/support/texture_bank_writer.h"

// The game with another audio back end in place of its own while the test runs.
class FxTestGame : public Game {
  public:
    FxTestGame() : Game("", "Game", nullptr) {}
    // The base destructor runs after this one, so Game finds its own back end in m_audio again and
    // not the one the fixture lent it.
    ~FxTestGame() override {
        if (m_ownAudio != nullptr) m_audio = m_ownAudio;
    }
    // Saves the game's pointer on the first call only. With a second call for another back end,
    // m_ownAudio still holds the game's own and not the first replacement. The caller keeps
    // ownership of what it passes and must keep it alive while the game uses it.
    void UseAudio(KIV_Audio* audio) {
        if (m_ownAudio == nullptr) m_ownAudio = m_audio;
        m_audio = audio;
    }

  private:
    KIV_Audio* m_ownAudio = nullptr;
};

class FxTest : public ::testing::Test {
  protected:
    // Builds the game first, then audio, rumbles and textures, and the templates last. A failed
    // ASSERT leaves SetUp at once; GoogleTest then skips the test body but still runs TearDown.
    void SetUp() override {
        m_game = std::make_unique<FxTestGame>();
        KIV_DebugQuietPop();
        m_objects = m_game->m_objects;
        m_fx = m_game->m_fx;
        m_game->m_physics->Create();
        ASSERT_TRUE(m_audio.Init(0, 0.3048f, &GetOwnerAudioInfo, nullptr, &IsOwnerAlive, &AddOwnerRef,
                                 &ReleaseOwner, 0, &IsListenerObject, nullptr, nullptr));
        ASSERT_TRUE(m_audio.LoadChunkBytes(WriteAudioChunk({Sound("whoosh"), Sound("hum")})));
        m_game->UseAudio(&m_audio);
        const std::string rumbles = WriteRumbleChunk({RumbleSpec{"rumble_thud", {}}});
        // The reader only points at the string, so rumbles has to live until the load is done.
        ChunkBytes reader{&rumbles};
        ASSERT_NE(m_game->GetInput(), nullptr);
        ASSERT_TRUE(KIV_LoadRumbles(&ReadChunkBytes, &reader, uint32_t(rumbles.size()), &m_game->GetInput()->Rumbles()));
        // "fire" has frames 0 and 2 but no frame 1; texture animation looks them up by these
        // names.
        const std::string bank = WriteSolidTextureBank(
            {{"n_fx_bank_1", 0xFFFFFFFFu}, {"n_fx_bank_2", 0xFFFFFFFFu}, {"smoke", 0xFF808080u},
             {"fire", 0xFFFF0000u}, {"fire_0", 0xFF000001u}, {"fire_2", 0xFF000003u}});
        ASSERT_TRUE(m_game->m_render->LoadTexturesFromMemory(bank.data(), uint32_t(bank.size())));
        // Virtual, so a derived fixture can bring its own templates.
        ASSERT_TRUE(LoadLevel());
        // Set last, so each test starts at 10 s whatever the steps above did to the clock.
        g_kivClock.dt = 1.0f / 60.0f;
        g_kivClock.now = 10.0f;
    }
    // Effects, sounds and objects are cleared while the game still exists, and the game is
    // destroyed while m_audio still does. The update of zero length runs the object system once
    // after the unload without letting time pass.
    void TearDown() override {
        m_fx->Clear();
        m_audio.StopAll(true);
        m_objects->UnloadLevel();
        m_objects->Update(0.0f);
        m_game->m_streamers->FreeAll();
        m_game.reset();
    }

    static AudioDefSpec Sound(const std::string& name) {
        AudioDefSpec d;
        d.name = name;
        d.data = Samples16(Ramp16(2205, 7));
        return d;
    }
    // Templates: effect-object models (none), kegs, effect sources and a plain anchor.
    virtual bool LoadLevel() {
        // The tests' expected numbers hang on these values: 300 damage reaching 12 units decides
        // which kegs 5 apart set each other off, and the repeat delay of 2 s is the looping
        // source's lock-out. mute_ear_props leaves out fx_name on purpose, for the source that has
        // nothing to play.
        std::vector<PropertyTableSpec> tables = {
            {"keg_props",
             {PropValue::String("behavior", "fx_explosion"), PropValue::Word("receive_trigger_kill", 77),
              PropValue::Float("area_damage", 300.0f), PropValue::Float("damage_radius_outer", 12.0f)}},
            {"ear_props",
             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "puff"),
              PropValue::Word("trigger_id", 55), PropValue::Bool("one_shot", true)}},
            {"mute_ear_props", {PropValue::String("behavior", "fx_ear"), PropValue::Word("trigger_id", 55)}},
            {"path_props", {PropValue::String("behavior", "camera_path"), PropValue::Bool("visible", false)}},
            {"loop_ear_props",
             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "smoulder"),
              PropValue::Word("trigger_id", 56), PropValue::Bool("looping_fx", true),
              PropValue::Float("delay_repeat", 2.0f)}},
        };
        // The last field names the property table above; an empty one means no properties.
        std::vector<TemplateSpec> templates = {
            {"spark", {}, {}, ""},        {"anchor", {}, {}, ""},
            {"keg", {}, {}, "keg_props"}, {"ear", {}, {}, "ear_props"},
            {"mute_ear", {}, {}, "mute_ear_props"}, {"loop_ear", {}, {}, "loop_ear_props"},
            {"path", {}, {}, "path_props"},
        };
        auto props = WritePropertyChunk(tables);
        auto temps = WriteTemplateChunk(templates);
        // No instances: the level starts empty and tests place what they need with Make().
        auto insts = WriteInstanceChunk({});
        // Properties go in before the templates that name them, and the first load to fail stops
        // the rest.
        return m_objects->LoadPropertiesFromMemory(props.data(), uint32_t(props.size())) &&
               m_objects->LoadTemplatesFromMemory(temps.data(), uint32_t(temps.size())) &&
               m_objects->LoadInstancesFromMemory(insts.data(), uint32_t(insts.size()));
    }

    // An ASSERT in a helper returns from the helper alone, so after a failed load the test itself
    // carries on.
    void LoadEffects(const std::vector<FxScriptSpec>& scripts) {
        const std::vector<uint8_t> chunk = WriteFxChunk(scripts);
        ASSERT_TRUE(m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    }
    // Starts the effect at the point, staying when finished so that its record can be read.
    FxData* Start(const char* name, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        // Only starts the script. The objects it creates appear once m_fx->Update() has run, so
        // call that or Frame() before looking for them.
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION | FX_PLACE_STAY_FROM_FLAGS2;
        params.flags2 = FX_CREATE2_STAY;
        params.position[0] = x;
        params.position[1] = y;
        params.position[2] = z;
        return FxCreate(false, m_fx, name, &params);
    }
    // With behaviour left null the template's own "behavior" property decides the class, so "keg"
    // comes out as an FxExplosion.
    Object* Make(const char* templateName, float x, float y, float z, const char* behaviour = nullptr) {
        KIV_Matrix at;
        const float t[3] = {x, y, z};
        KIV_Matrix::SetTranslation(at, t);
        return CreateObject(behaviour, templateName, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0, 0, 1);
    }
    // The live effect objects, oldest first.
    std::vector<FxObject*> Effects() {
        // The cast passes over kegs, anchors and other objects that are no FxObject, and removed
        // ones that are still listed are dropped too.
        std::vector<FxObject*> found;
        m_objects->ForEachObject([&](Object* o) {
            if (auto* fx = dynamic_cast<FxObject*>(o); fx != nullptr && fx->IsAlive()) found.push_back(fx);
        });
        return found;
    }
    FxObject* Newest() {
        const std::vector<FxObject*> all = Effects();
        return all.empty() ? nullptr : all.back();
    }
    // One frame: effects first, then objects, as the game runs them.
    void Frame(float dt = 1.0f / 60.0f) {
        // The clock moves before either system runs, so both see the same time: Frame(0.5f) at 10
        // s updates everything at 10.5 s. An object made by a script is there for the object
        // update of the same frame.
        g_kivClock.dt = dt;
        g_kivClock.now += dt;
        m_fx->Update();
        m_objects->Update(dt);
    }
    // Ends every effect and removes every effect object.
    void Reset() {
        // Effects from Start() stay when finished, so each one left is released by hand until none
        // is running. The clock is not set back; a test that goes on after this continues from the
        // current time.
        m_fx->KillAll();
        while (FxData* running = m_fx->GetFirstRunning()) m_fx->ReleaseFx(&running);
        m_audio.StopAll(true);
        m_objects->Update(0.0f);
        if (m_game->m_postFx != nullptr) m_game->m_postFx->RemoveAll();
    }

    FakeClock m_clock;
    GameFolder m_folder;
    // Declared before m_game, so it is destroyed after it, even if TearDown did not get as far as
    // resetting the game.
    RecordingAudio m_audio;
    std::unique_ptr<FxTestGame> m_game;
    // Borrowed from the game, like m_fx, and no longer valid once m_game is reset.
    ObjectSystem* m_objects = nullptr;
    FxSystem* m_fx = nullptr;
};
