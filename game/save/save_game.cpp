// The save-game file of a slot and the save and load flow.
//
// "savegame.dat" (the content of a SAVEFILE, little-endian):
//   0    260  level name, NUL-terminated
//   260  4    level number (the level manager's layer)
//   264  4    difficulty 0..3
//   268  4    format signature of the saved tables
//   272  4    level fingerprint (the sizes of the level's ".big" files)
//   276  8    FILETIME of the moment of saving (UTC)
//   284  4    thumbnail width, 128
//   288  4    thumbnail height, 76
//   292  w*h*4 thumbnail: h rows of w pixels, top row first, each pixel the
//              four bytes of the 32-bit render target in memory order (blue,
//              green, red, alpha)
//   then the archive body (save_archive.h)
#include "game/save/save_game.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/alarm_generator.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/twiglets.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/landscape/landscape_system.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/save/progress.h"
#include "game/save/save_archive.h"
#include "game/save/save_debug.h"
#include "game/save/save_registry.h"
#include "game/save/savefile.h"
#include "game/ui/message_lines.h"
#include "game/ui/text_database.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr const char* kSaveFileName = "savegame.dat";
// The notice of a saved game that failed after its level was loaded again.
constexpr const char* kLoadFailedKey = "ui_notify_badLoad";
// The effect a sounding alarm plays.
constexpr const char* kSirenEffect = "fx_siren";

// The slot name narrowed into wide characters of their low bytes, at most 255.
void WidenSlot(const char* slot, char16_t* out, size_t capacity) {
    size_t n = 0;
    for (; slot != nullptr && slot[n] != 0 && n + 1 < capacity && n < 255; ++n)
        out[n] = char16_t(uint8_t(slot[n]));
    out[n] = 0;
}

uint64_t FileTimeNow() {
    // 100-nanosecond intervals since 1601-01-01 (UTC).
    const uint64_t unixSeconds = uint64_t(std::time(nullptr));
    return (unixSeconds + 11644473600ull) * 10000000ull;
}

constexpr uint32_t kMaxGridBytes = 64u << 20;

// A voice's reference on its owner, taken off and given back around the
// writing of the body; the count alone changes (nothing is released).
void DropVoiceReference(void* owner) {
    Object::DropReferenceQuiet(static_cast<Object*>(owner));
}
void RestoreVoiceReference(void* owner) {
    Object::AddReferenceQuiet(static_cast<Object*>(owner));
}

// The names the Game's saved state holds end inside their arrays, whatever the save held.
void TerminateGameTexts(Game* game) {
    AIGlobals& ai = game->m_aiGlobals;
    for (char* text : {ai.topsyTurvyChildBone, ai.bofGloveChildBone, ai.bofGloveParentBone, ai.teammateCommandFX})
        text[31] = 0;
    for (GameWeapon& w : game->m_globalWeapons)
        for (char* text : {w.templateName, w.weaponName, w.shopInfo, w.shopAwardKey, w.shopAward, w.hudText,
                           w.crosshair, w.fireAnim, w.camera, w.pickup})
            text[31] = 0;
}

// The records of the game as a whole, written after the camera system's
// table (the Game is not a saved singleton of its own, so they ride on the
// camera's record): the Game's table on the Game, the alarm generators'
// controller record, the twiglet swarm's record, then the pathing grid's cell bits (u32 size, 0 without a grid, and the bytes); a
// block of another size is skipped on load. Loading then applies the draw
// distance option again.
void GameRecordsExtra(SaveArchive& archive, void* record, SavePass pass) {
    Game* game = g_game;
    PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    if (game != nullptr) {
        switch (pass) {
            case SavePass::Gather: archive.GatherRecord(game, Game::CLASSP(Game)); break;
            case SavePass::Write: archive.WriteRecord(game, Game::CLASSP(Game)); break;
            case SavePass::Prepare: archive.PrepareRecord(game, Game::CLASSP(Game)); break;
            case SavePass::Read:
                archive.ReadRecord(game, Game::CLASSP(Game));
                TerminateGameTexts(game);
                break;
        }
        if (archive.Failed()) return;
    }
    AlarmGeneratorControllerData::Save(archive, pass);
    if (archive.Failed()) return;
    // The twiglet swarm's record.
    TwigletControllerData* twiglets = TwigletControllerData::Get();
    switch (pass) {
        case SavePass::Gather: archive.GatherRecord(twiglets, TwigletControllerData::CLASS(TwigletControllerData)); break;
        case SavePass::Write: archive.WriteRecord(twiglets, TwigletControllerData::CLASS(TwigletControllerData)); break;
        case SavePass::Prepare: archive.PrepareRecord(twiglets, TwigletControllerData::CLASS(TwigletControllerData)); break;
        case SavePass::Read: archive.ReadRecord(twiglets, TwigletControllerData::CLASS(TwigletControllerData)); break;
    }
    if (archive.Failed()) return;
    if (pass == SavePass::Write) {
        const uint8_t* bits = nullptr;
        uint32_t size = 0;
        if (grid == nullptr || !grid->GetBits(&bits, &size)) size = 0;
        archive.WriteU32(size);
        if (size != 0) archive.WriteBytes(bits, size);
    } else if (pass == SavePass::Read) {
        uint32_t size = 0;
        if (!archive.ReadU32(&size)) return;
        if (size > kMaxGridBytes) {
            archive.Fail("a saved pathing grid larger than a grid may be");
            return;
        }
        std::vector<uint8_t> bits(size);
        if (size != 0 && !archive.ReadBytes(bits.data(), size)) return;
        if (grid != nullptr && size != 0 && !grid->SetBits(bits.data(), size))
            KIV_DebugPrint("SaveArchive: the saved pathing grid has another size; skipped\n");
        if (game != nullptr) static_cast<CameraSystem*>(record)->SetDrawDistance(game->m_options.m_drawDistance);
    }
}

// The post-effect system's running records (its table has no rows of its own).
void PostFxSystemExtra(SaveArchive& archive, void* record, SavePass pass) {
    auto* system = static_cast<PostFxSystem*>(record);
    if (pass == SavePass::Write) system->SaveRecords(archive);
    if (pass == SavePass::Read) system->LoadRecords(archive);
}

// The subsystems a body saves and restores.
void RegisterSingletons(SaveArchive& archive, Game* game) {
    archive.ClearSingletons();
    if (game == nullptr) return;
    if (game->m_objects != nullptr)
        archive.RegisterSingleton({SAVE_ID_OBJECT_SYSTEM, game->m_objects, ObjectSystem::CLASSP(ObjectSystem),
                                   uint32_t(sizeof(ObjectSystem)), nullptr});
    if (game->m_camera != nullptr)
        archive.RegisterSingleton({SAVE_ID_CAMERA_SYSTEM, game->m_camera, CameraSystem::CLASSV(CameraSystem),
                                   uint32_t(sizeof(CameraSystem)), &GameRecordsExtra});
    if (game->m_postFx != nullptr)
        archive.RegisterSingleton({SAVE_ID_POST_FX_SYSTEM, game->m_postFx, PostFxSystem::CLASS(PostFxSystem),
                                   uint32_t(sizeof(PostFxSystem)), &PostFxSystemExtra});
    RenderSystem::RegisterSaved(archive, game->m_render, game->m_decals);
    if (game->m_streamers != nullptr) game->m_streamers->RegisterSaved(archive);
    if (game->m_fx != nullptr) game->m_fx->RegisterSaved(archive);
}

}  // namespace

void ShowSaveNotice(const char* key) {
    Game* game = g_game;
    if (game == nullptr || game->m_messageLines == nullptr) return;
    const char16_t* text = game->m_textDatabase != nullptr ? game->m_textDatabase->Lookup(key, true) : nullptr;
    char16_t fallback[64];
    KIV_StrToWide(64, fallback, key);
    game->m_messageLines->AddText(text != nullptr ? text : fallback, 0);
}

// --- Header ------------------------------------------------------------------------------------

void SaveHeader::Encode(uint8_t* out) const {
    std::memset(out, 0, SAVE_HEADER_SIZE);
    std::memcpy(out, levelName, sizeof(levelName));
    out[SAVE_LEVEL_NAME_BYTES - 1] = 0;
    KIV_PutU32(out + 260, levelNumber);
    KIV_PutU32(out + 264, difficulty);
    KIV_PutU32(out + 268, formatSignature);
    KIV_PutU32(out + 272, fingerprint);
    KIV_PutU32(out + 276, uint32_t(fileTime));
    KIV_PutU32(out + 280, uint32_t(fileTime >> 32));
    KIV_PutU32(out + 284, width);
    KIV_PutU32(out + 288, height);
}

bool SaveHeader::Decode(const uint8_t* in, const char** why) {
    const char* reason = nullptr;
    std::memcpy(levelName, in, sizeof(levelName));
    levelNumber = KIV_GetU32(in + 260);
    difficulty = KIV_GetU32(in + 264);
    formatSignature = KIV_GetU32(in + 268);
    fingerprint = KIV_GetU32(in + 272);
    fileTime = uint64_t(KIV_GetU32(in + 276)) | (uint64_t(KIV_GetU32(in + 280)) << 32);
    width = KIV_GetU32(in + 284);
    height = KIV_GetU32(in + 288);
    if (std::memchr(levelName, 0, sizeof(levelName)) == nullptr)
        reason = "the saved level name is not terminated";
    else if (levelName[0] == 0 || levelName[0] == '-' || levelName[0] == '!' || !IsSafeLevelName(levelName))
        reason = "the saved level name is not a level of the data folder";
    else if (width != SAVE_THUMB_WIDTH || height != SAVE_THUMB_HEIGHT)
        reason = "the saved thumbnail has another size";
    else if (difficulty >= uint32_t(GAME_DIFFICULTY_COUNT))
        reason = "the saved difficulty is out of range";
    else if (levelNumber > 1024)
        reason = "the saved level number is out of range";
    if (reason != nullptr) levelName[sizeof(levelName) - 1] = 0;
    if (why != nullptr) *why = reason;
    return reason == nullptr;
}

// --- Thumbnail ---------------------------------------------------------------------------------

uint8_t* CaptureThumbnail(uint32_t width, uint32_t height, uint8_t* buffer) {
    if (buffer == nullptr) buffer = new uint8_t[size_t(width) * height * 4]();
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr || game->m_render == nullptr) return buffer;
    GFX_Texture target{"thumbnail", nullptr, 0, nullptr, uint16_t(width), uint16_t(height),
                       GFX_PF_A8R8G8B8, GFX_PF_A8R8G8B8, 0, 0,
                       uint16_t(GFX_TEX_RENDER_TARGET | GFX_TEX_PIXEL_SIZE)};
    GFX_Texture copy{"thumbnail copy", nullptr, 0, nullptr, uint16_t(width), uint16_t(height),
                     GFX_PF_A8R8G8B8, GFX_PF_A8R8G8B8, 0, 0, uint16_t(GFX_TEX_LOCKABLE | GFX_TEX_PIXEL_SIZE)};
    if (game->m_render->RenderSceneToTarget(&target, true, false) && device->CopyTexture(&target, &copy, 0, 0)) {
        void* bits = nullptr;
        int pitch = 0;
        if (device->LockTextureReadOnly(&copy, &bits, &pitch) != 0 && bits != nullptr &&
            pitch >= int(width * 4)) {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(buffer + size_t(y) * width * 4, static_cast<const uint8_t*>(bits) + size_t(y) * pitch,
                            size_t(width) * 4);
            device->UnlockTexture(&copy);
        }
    }
    device->ReleaseTexture(&copy, false);
    device->ReleaseTexture(&target, false);
    return buffer;
}

GFX_Texture* CreateRawImageTexture(const uint8_t* pixels, GFX_Texture* texture, uint32_t width, uint32_t height,
                                   bool fourBytes) {
    GFX_Device* device = GFX_Device::GetInstance();
    if (pixels == nullptr || texture == nullptr || device == nullptr || width == 0 || height == 0 ||
        width > 4096 || height > 4096)
        return nullptr;
    device->ReleaseTexture(texture, false);
    const char* name = texture->name != nullptr ? texture->name : "raw image";
    *texture = GFX_Texture{name, nullptr, 0, nullptr, int32_t(width), int32_t(height), GFX_PF_A8R8G8B8,
                           GFX_PF_A8R8G8B8, 0, 0, uint16_t(GFX_TEX_LOCKABLE | GFX_TEX_PIXEL_SIZE)};
    if (!device->CreateTexture(texture)) return nullptr;
    void* bits = nullptr;
    int pitch = 0;
    if (device->LockTexture(texture, &bits, &pitch) == 0 || bits == nullptr || pitch < int(width * 4)) {
        device->ReleaseTexture(texture, false);
        return nullptr;
    }
    const uint32_t step = fourBytes ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch);
        const uint8_t* from = pixels + size_t(y) * width * step;
        for (uint32_t x = 0; x < width; ++x) {
            row[4 * x + 0] = from[step * x + 0];
            row[4 * x + 1] = from[step * x + 1];
            row[4 * x + 2] = from[step * x + 2];
            row[4 * x + 3] = 255;
        }
    }
    device->UnlockTexture(texture);
    return texture;
}

// --- Saving ------------------------------------------------------------------------------------

bool SaveArchive::SaveGame(const char* slot) {
    char16_t wide[256];
    WidenSlot(slot, wide, 256);
    return SaveGame(wide);
}

bool SaveArchive::SaveGame(const char16_t* slot) {
    Game* game = g_game;
    m_failed = false;
    m_error.clear();
    if (game == nullptr || game->m_levelManager == nullptr || !game->m_levelManager->HasLevel()) {
        m_error = "no level is running";
        return false;
    }
    SAVEFILE* file = SAVEFILE::Create(slot, kSaveFileName, true);
    if (file == nullptr || !file->Open()) {
        if (file != nullptr) SAVEFILE::Destroy(file);
        m_error = "the slot's save file cannot be created";
        return false;
    }
    SaveHeader header;
    const char* levelName = game->m_levelManager->GetLevelName(true);
    std::strncpy(header.levelName, levelName != nullptr ? levelName : "", sizeof(header.levelName) - 1);
    header.levelNumber = uint32_t(game->m_levelManager->GetLayer());
    header.difficulty = game->m_difficulty;
    header.formatSignature = m_formatSignature;
    header.fingerprint = ComputeLevelFingerprint(header.levelName);
    header.fileTime = FileTimeNow();
    uint8_t bytes[SAVE_HEADER_SIZE];
    header.Encode(bytes);
    bool ok = file->Write(bytes, SAVE_HEADER_SIZE);

    std::vector<uint8_t> thumbnail(size_t(SAVE_THUMB_WIDTH) * SAVE_THUMB_HEIGHT * 4);
    CaptureThumbnail(SAVE_THUMB_WIDTH, SAVE_THUMB_HEIGHT, thumbnail.data());
    ok = ok && file->Write(thumbnail.data(), uint32_t(thumbnail.size()));

    if (ok) {
        // The targets the crosshair holds are references a load would not give back.
        if (game->m_targeting != nullptr) game->m_targeting->Reset();
        // Queued forces are not saved, so they end here: the reference each
        // holds on its object would otherwise be written into the object's
        // count, and after a load that count would stay above its holders for
        // good (the object, once removed, never released). The objects'
        // records end the forces whose indices they keep.
        if (game->m_objects != nullptr && game->m_objects->GetForceQueue() != nullptr)
            game->m_objects->GetForceQueue()->EndAll();
        // Sounds are not saved: the reference each playing voice holds on its
        // owner stays out of the saved counts, and comes back afterwards.
        KIV_Audio* audio = game->GetAudio();
        if (audio != nullptr) audio->ForEachSoundOwner(&DropVoiceReference);
        RegisterSingletons(*this, game);
        // The roots in their fixed order.
        for (uint32_t root : {SAVE_ID_OBJECT_SYSTEM, SAVE_ID_RENDER_SYSTEM, SAVE_ID_STREAMER_SYSTEM, SAVE_ID_FX_SYSTEM,
                              SAVE_ID_CAMERA_SYSTEM, SAVE_ID_DECAL_SYSTEM, SAVE_ID_POST_FX_SYSTEM})
            AddRoot(root);
        SaveFileStream stream(file);
        ok = SerializeBody(&stream) && stream.Flush();
        if (!ok && m_error.empty()) m_error = "the save file could not be written";
        if (audio != nullptr) audio->ForEachSoundOwner(&RestoreVoiceReference);
    } else {
        m_error = "the save file could not be written";
    }
    // The new file replaces the old one only when everything was written.
    const bool written = file->Close();
    SAVEFILE::Destroy(file);
    if (ok && !written) m_error = "the save file could not be put in place";
    ok = ok && written;
    if (ok) ++m_saveLoadCount;
    return ok;
}

// --- Reading the header ------------------------------------------------------------------------

bool SaveArchive::ReadHeader(SaveHeader* header, const char16_t* slot, bool checkFingerprint,
                             std::vector<uint8_t>* thumbnail) {
    SAVEFILE* file = SAVEFILE::Create(slot, kSaveFileName, false);
    if (file == nullptr) return false;
    bool ok = file->Open();
    uint8_t bytes[SAVE_HEADER_SIZE];
    const char* why = nullptr;
    ok = ok && file->Read(bytes, SAVE_HEADER_SIZE) && header->Decode(bytes, &why);
    ok = ok && header->formatSignature == m_formatSignature;
    ok = ok && (!checkFingerprint || CheckLevelFingerprint(&header->fingerprint, header->levelName));
    if (ok && thumbnail != nullptr) {
        thumbnail->resize(size_t(header->width) * header->height * 4);
        ok = file->Read(thumbnail->data(), uint32_t(thumbnail->size()));
        // Shown opaque whatever the render target held.
        for (size_t i = 3; ok && i < thumbnail->size(); i += 4) (*thumbnail)[i] = 255;
    }
    SAVEFILE::Destroy(file);
    return ok;
}

bool SaveArchive::CheckSave(const char16_t* slot) {
    SaveHeader header;
    return ReadHeader(&header, slot, true, nullptr);
}

// --- Loading -----------------------------------------------------------------------------------

bool SaveArchive::LoadGame(const char* slot) {
    Game* game = g_game;
    m_failed = false;
    m_error.clear();
    if (game == nullptr) return false;
    char16_t wide[256];
    WidenSlot(slot, wide, 256);
    SAVEFILE* file = SAVEFILE::Create(wide, kSaveFileName, false);
    if (file == nullptr || !file->Open()) {
        if (file != nullptr) SAVEFILE::Destroy(file);
        m_error = "no readable saved game in the slot";
        return false;
    }
    // Everything before the level is unloaded is checked first: a save that
    // cannot be used leaves the running game as it is.
    SaveHeader header;
    uint8_t bytes[SAVE_HEADER_SIZE];
    const char* why = "the saved game ends early";
    bool ok = file->Read(bytes, SAVE_HEADER_SIZE) && header.Decode(bytes, &why);
    if (ok && header.formatSignature != m_formatSignature) {
        ok = false;
        why = "the saved game was written by another version";
    }
    if (ok && !CheckLevelFingerprint(&header.fingerprint, header.levelName)) {
        ok = false;
        why = "the saved level's files have changed";
    }
    if (ok && !file->Read(nullptr, header.width * header.height * 4)) {
        ok = false;
        why = "the saved game ends early";
    }
    if (!ok) {
        SAVEFILE::Destroy(file);
        m_error = why != nullptr ? why : "the saved game is damaged";
        return false;
    }

    game->SetDifficulty(header.difficulty);
    RegisterSingletons(*this, game);
    // The level's own objects are not spawned: the saved ones take their place.
    m_restoreState = 2;
    const bool loaded = game->LoadLevelNarrow(header.levelName, int(header.levelNumber), true);
    if (loaded) RegisterSingletons(*this, game);
    SaveFileStream stream(file);
    ok = loaded && SerializeBody(&stream);
    m_restoreState = 0;
    const std::string error = loaded ? m_error : std::string("the saved level cannot be loaded");
    SAVEFILE::Destroy(file);

    if (!ok) {
        // A half-restored world is no place to play: a clean start of the level.
        KIV_DebugPrint("SaveArchive: restoring %s failed (%s); the level starts again\n", slot, error.c_str());
        game->LoadLevelNarrow(header.levelName, int(header.levelNumber), false);
        m_error = error.empty() ? "the saved game is damaged" : error;
        ShowSaveNotice(kLoadFailedKey);
        return false;
    }

    SaveDebug_Restored();
    if (game->m_objects != nullptr) {
        if (KIV_List* widgets = game->m_objects->GetList(OBJLIST_WIDGETS)) {
            KIV_ListIterator it;
            for (void* v = KIV_ListIterator::First(widgets, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
                static_cast<Object*>(v)->OnMissionStart();
        }
    }
    // The sounding alarms' sirens: their sound was not saved. A siren effect
    // that came back with the world is silent and gives way to the new one,
    // so that an alarm keeps one siren however often the game is loaded.
    if (game->m_objects != nullptr) {
        if (KIV_List* alarms = game->m_objects->GetList(OBJLIST_ALARMS)) {
            KIV_ListIterator it;
            for (void* v = KIV_ListIterator::First(alarms, &it); v != nullptr;
                 v = KIV_ListIterator::Next(&it)) {
                if (game->m_fx != nullptr) {
                    for (FxData* fx = game->m_fx->GetFirstRunning(); fx != nullptr;) {
                        FxData* next = game->m_fx->GetNextRunning(fx);
                        if (fx->pGameLockParent == v && std::strcmp(fx->fxName, kSirenEffect) == 0)
                            game->m_fx->ReleaseFx(&fx);
                        fx = next;
                    }
                }
                FxCreateParams siren;
                siren.flags = FX_PLACE_LOCKED;
                siren.object = static_cast<Object*>(v);
                siren.parentBone = nullptr;
                FxCreate(true, game->m_fx, kSirenEffect, &siren);
            }
        }
    }
    // Every pair of the restored bodies is filtered again and their contacts
    // found where they stand, in a step in which no time passes: a step of
    // play would move every body (an arrow through a wall) without the
    // objects' updates that test a flight for hits, and the load would end
    // away from the saved world.
    if (game->m_physics != nullptr && game->m_physics->IsCreated()) {
        game->m_physics->SetFilterUpdatePending(true);
        game->m_physics->Settle();
    }
    ReadProgress(game, nullptr);
    game->RefreshPersist(false);
    ++m_saveLoadCount;
    return true;
}

// --- Objects of save ids -----------------------------------------------------------------------

uint32_t SaveIdInstance(uint32_t id) {
    return (id >> (SAVE_ID_TEMPLATE_BITS + SAVE_ID_TYPE_BITS)) & ((1u << SAVE_ID_INSTANCE_BITS) - 1);
}

void CollectPlacedObjects(std::unordered_map<uint32_t, Object*>* placed) {
    placed->clear();
    Game* game = g_game;
    if (game == nullptr || game->m_objects == nullptr) return;
    game->m_objects->ForEachObject([placed](Object* object) {
        if (object->GetInstanceNumber() != 0) placed->emplace(object->GetInstanceNumber(), object);
    });
}

Object* CreateObjectForSaveId(uint32_t id, Object* placed) {
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    if (objects == nullptr) return nullptr;
    const uint32_t templateIndex = id & ((1u << SAVE_ID_TEMPLATE_BITS) - 1);
    const uint32_t typeId = (id >> SAVE_ID_TEMPLATE_BITS) & ((1u << SAVE_ID_TYPE_BITS) - 1);
    const uint32_t instance = SaveIdInstance(id);
    if ((id >> (SAVE_ID_TEMPLATE_BITS + SAVE_ID_TYPE_BITS + SAVE_ID_INSTANCE_BITS)) != 0) return nullptr;
    ObjectTemplate* record = objects->GetTemplateByIndex(templateIndex);
    if (record == nullptr) return nullptr;
    Object* object = nullptr;
    if (instance != 0) {
        object = placed != nullptr ? placed : objects->SpawnInstance(instance, nullptr);
    } else {
        float bounds[6] = {};
        if (game->m_landscape != nullptr) game->m_landscape->GetWorldBounds(bounds);
        auto random = []() { return float(KIV_RandValue()) / 32768.0f; };
        KIV_Matrix at;
        float place[3];
        place[0] = bounds[0] + (0.1f + 0.8f * random()) * (bounds[3] - bounds[0]);
        place[1] = bounds[1] + (0.1f + 0.8f * random()) * (bounds[4] - bounds[1]);
        place[2] = bounds[2] + (0.9f + 0.05f * random()) * (bounds[5] - bounds[2]);
        KIV_Matrix::SetTranslation(at, place);
        object = CreateObject(nullptr, nullptr, objects, &at, 1023, record, nullptr, nullptr, 0, int32_t(typeId), 1);
    }
    // The level must still hold the object the save named.
    if (object != nullptr && (object->GetTemplate() != record || uint32_t(object->GetTypeId()) != typeId)) {
        KIV_DebugPrint("SaveArchive: saved object %08x is another object in this level\n", id);
        return nullptr;
    }
    return object;
}
