// The save archive on the sample mission with 500 more characters, side by
// side with a straightforward reference that writes the same records (every
// table's data members as raw bytes, object pointers as indices) into a flat
// byte array and reads them back through a cursor; then the whole save
// of the sample mission as a player has it (header, thumbnail, body, zlib,
// file) beside zlib level 9 alone on the same bytes, and reading it back.
// Counters: bytes per body or file content, the file's size, objects saved.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/render/camera_system.h"
#include "game/save/save_archive.h"
#include "game/save/savefile.h"
#include "game/world/game.h"
#include "tests/support/font_writer.h"
#include "tests/support/shader_writer.h"
#include "tools/sample/sample_data.h"

namespace {

// Two copies of the sample data: the mission as a player has it, and the
// mission with 500 more characters for the archive's own benchmarks. One
// game runs the level of the copy the benchmark asks for.
struct World {
    std::unique_ptr<Game> game;
    std::vector<Object*> objects;
    std::string crowdedFolder, realFolder;
    bool real = false;

    World() {
        KIV_DebugQuietPush();
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp");
        crowdedFolder = MakeData(base, 500);
        realFolder = MakeData(base, 0);
        if (chdir(crowdedFolder.c_str()) != 0) std::abort();
        game = std::make_unique<Game>("", "Game", nullptr);
        Load();
    }

    ~World() {
        game.reset();
        std::error_code error;
        std::filesystem::remove_all(crowdedFolder, error);
        std::filesystem::remove_all(realFolder, error);
    }

    static std::string MakeData(const std::string& base, int extraCharacters) {
        std::string pattern = base + "/save-bench-XXXXXX";
        const char* folder = mkdtemp(pattern.data());
        std::string error;
        if (folder == nullptr || !WriteScreenShaders(folder) ||
            !WritePixelFont(std::string(folder) + "/font") ||
            WriteSampleData(folder, &error, extraCharacters).empty())
            std::abort();
        return folder;
    }

    void Load() {
        if (!game->LoadLevelNarrow("lev_1_m1", 0, false)) std::abort();
        objects.clear();
        game->m_objects->ForEachObject([this](Object* object) {
            if (object->GetSaveId() != 0) objects.push_back(object);
        });
    }

    // The mission as a player has it (true) or the crowded one.
    World& Use(bool wantReal) {
        if (wantReal == real) return *this;
        const std::string& folder = wantReal ? realFolder : crowdedFolder;
        if (chdir(folder.c_str()) != 0) std::abort();
        // The file layer's base folders, in its own form, as the program sets them at start.
        std::string base = folder + "\\";
        std::replace(base.begin(), base.end(), '/', '\\');
        if (!FS_SetBaseFolders(base.c_str(), base.c_str())) std::abort();
        real = wantReal;
        Load();
        return *this;
    }

    void Register(SaveArchive& archive) {
        archive.RegisterSingleton({SAVE_ID_OBJECT_SYSTEM, game->m_objects, ObjectSystem::CLASSP(ObjectSystem),
                                   uint32_t(sizeof(ObjectSystem)), nullptr});
        archive.RegisterSingleton({SAVE_ID_CAMERA_SYSTEM, game->m_camera, CameraSystem::CLASSV(CameraSystem),
                                   uint32_t(sizeof(CameraSystem)), nullptr});
        archive.AddRoot(SAVE_ID_OBJECT_SYSTEM);
        archive.AddRoot(SAVE_ID_CAMERA_SYSTEM);
    }
};

World& TheWorld(bool real = false) {
    static World world;
    return world.Use(real);
}

// The reference: the same records, walked the plain way into a flat byte
// array (each member's bytes appended) and read back through a cursor.
struct Reference {
    std::unordered_map<const void*, uint32_t> index;
    std::vector<Object*>* objects;

    static void Put(std::vector<uint8_t>& out, const void* bytes, size_t size) {
        const size_t at = out.size();
        out.resize(at + size);
        std::memcpy(out.data() + at, bytes, size);
    }

    void Write(std::vector<uint8_t>& out, const uint8_t* record, const SaveTableEntry* table) {
        for (const SaveTableEntry* e = table; e != nullptr && e->kind != SAVE_END; ++e) {
            const uint8_t* member = record + e->offset;
            if (e->kind == SAVE_CLASS_HEADER) {
                Write(out, record, e->subtable);
            } else if (e->kind == SAVE_DATA) {
                Put(out, member, size_t(e->size) * e->count);
            } else if (e->kind == SAVE_STRUCT) {
                for (uint32_t i = 0; i < e->count; ++i) Write(out, member + size_t(i) * e->size, e->subtable);
            } else if (e->kind != SAVE_FORCE_REFERENCE && e->kind != SAVE_ADD_HOOK) {
                for (uint32_t i = 0; i < e->count; ++i) {
                    const void* pointer = *reinterpret_cast<const void* const*>(member + size_t(i) * e->size);
                    auto found = index.find(pointer);
                    const uint32_t word = found != index.end() ? found->second : 0;
                    Put(out, &word, 4);
                }
            }
        }
    }

    // Answers false when the record runs past the end of the bytes.
    bool Read(const uint8_t*& in, const uint8_t* end, uint8_t* record, const SaveTableEntry* table) {
        for (const SaveTableEntry* e = table; e != nullptr && e->kind != SAVE_END; ++e) {
            uint8_t* member = record + e->offset;
            if (e->kind == SAVE_CLASS_HEADER) {
                if (!Read(in, end, record, e->subtable)) return false;
            } else if (e->kind == SAVE_DATA) {
                const size_t size = size_t(e->size) * e->count;
                if (size_t(end - in) < size) return false;
                std::memcpy(member, in, size);
                in += size;
            } else if (e->kind == SAVE_STRUCT) {
                for (uint32_t i = 0; i < e->count; ++i)
                    if (!Read(in, end, member + size_t(i) * e->size, e->subtable)) return false;
            } else if (e->kind == SAVE_POINTER) {
                if (size_t(end - in) < size_t(4) * e->count) return false;
                for (uint32_t i = 0; i < e->count; ++i) {
                    uint32_t word = 0;
                    std::memcpy(&word, in, 4);
                    in += 4;
                    *reinterpret_cast<void**>(member + size_t(i) * e->size) =
                        word != 0 && word <= objects->size() ? (*objects)[word - 1] : nullptr;
                }
            } else if (e->kind != SAVE_FORCE_REFERENCE && e->kind != SAVE_ADD_HOOK) {
                if (size_t(end - in) < size_t(4) * e->count) return false;
                in += size_t(4) * e->count;  // lists, texts, nodes: kept as they are
            }
        }
        return true;
    }
};

void BM_ArchiveWrite(benchmark::State& state) {
    World& world = TheWorld();
    size_t bytes = 0;
    for (auto _ : state) {
        SaveArchive archive;
        world.Register(archive);
        SaveMemoryStream stream;
        if (!archive.SerializeBody(&stream)) state.SkipWithError("the body could not be written");
        bytes = stream.Bytes().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["objects"] = double(world.objects.size());
}
BENCHMARK(BM_ArchiveWrite)->Unit(benchmark::kMicrosecond);

void BM_ReferenceWrite(benchmark::State& state) {
    World& world = TheWorld();
    Reference reference;
    reference.objects = &world.objects;
    size_t bytes = 0;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        reference.index.clear();
        for (size_t i = 0; i < world.objects.size(); ++i) reference.index[world.objects[i]] = uint32_t(i + 1);
        for (Object* object : world.objects) {
            const uint32_t id = object->GetSaveId();
            Reference::Put(out, &id, 4);
        }
        for (Object* object : world.objects)
            reference.Write(out, reinterpret_cast<const uint8_t*>(object), object->GetSaveTable());
        bytes = out.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["objects"] = double(world.objects.size());
}
BENCHMARK(BM_ReferenceWrite)->Unit(benchmark::kMicrosecond);

// Reading a body back into the running level: its placed objects are found
// again by their instance numbers (the level is not reloaded).
void BM_ArchiveRead(benchmark::State& state) {
    World& world = TheWorld();
    SaveArchive writer;
    world.Register(writer);
    SaveMemoryStream out;
    if (!writer.SerializeBody(&out)) state.SkipWithError("the body could not be written");
    const std::vector<uint8_t> body = out.Bytes();
    for (auto _ : state) {
        SaveArchive reader;
        reader.RegisterSingleton({SAVE_ID_OBJECT_SYSTEM, world.game->m_objects, ObjectSystem::CLASSP(ObjectSystem),
                                  uint32_t(sizeof(ObjectSystem)), nullptr});
        reader.RegisterSingleton({SAVE_ID_CAMERA_SYSTEM, world.game->m_camera, CameraSystem::CLASSV(CameraSystem),
                                  uint32_t(sizeof(CameraSystem)), nullptr});
        SaveMemoryStream in(body.data(), body.size());
        if (!reader.SerializeBody(&in)) state.SkipWithError(reader.GetError());
    }
    state.counters["bytes"] = double(body.size());
}
// Objects that are not placed are made anew by every read: a few rounds only.
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMicrosecond)->Iterations(30);

void BM_ReferenceRead(benchmark::State& state) {
    World& world = TheWorld();
    Reference reference;
    reference.objects = &world.objects;
    for (size_t i = 0; i < world.objects.size(); ++i) reference.index[world.objects[i]] = uint32_t(i + 1);
    std::vector<uint8_t> body;
    for (Object* object : world.objects)
        reference.Write(body, reinterpret_cast<const uint8_t*>(object), object->GetSaveTable());
    bool whole = true;
    for (auto _ : state) {
        const uint8_t* in = body.data();
        for (Object* object : world.objects)
            whole = reference.Read(in, body.data() + body.size(), reinterpret_cast<uint8_t*>(object),
                                   object->GetSaveTable()) &&
                    whole;
        whole = whole && in == body.data() + body.size();
    }
    if (!whole) state.SkipWithError("the reference did not read back exactly what it wrote");
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_ReferenceRead)->Unit(benchmark::kMicrosecond)->Iterations(30);

// The whole save of the running level into a slot, as the game makes it:
// the header, the thumbnail, the body with its hooks, zlib at level 9 and the
// file put in place; beside it zlib level 9 alone on the same bytes (the
// file's content), the measure the writer is held to.
void BM_SaveGameWrite(benchmark::State& state) {
    World& world = TheWorld(true);
    SaveArchive* archive = world.game->m_saveArchive;
    for (auto _ : state)
        if (!archive->SaveGame("bench")) state.SkipWithError(archive->GetError());
    void* content = nullptr;
    uint32_t size = 0;
    if (ReadSlotFile(u"bench", "savegame.dat", &content, &size)) KIV_Memory::Global().Free(content);
    state.counters["bytes"] = double(size);
    std::error_code error;
    state.counters["file"] = double(std::filesystem::file_size("SavedGames/bench__savegame.dat", error));
}
BENCHMARK(BM_SaveGameWrite)->Unit(benchmark::kMillisecond);

void BM_Zlib9OfTheSameBytes(benchmark::State& state) {
    World& world = TheWorld(true);
    if (!world.game->m_saveArchive->SaveGame("bench")) state.SkipWithError("the level could not be saved");
    void* content = nullptr;
    uint32_t size = 0;
    if (!ReadSlotFile(u"bench", "savegame.dat", &content, &size)) {
        state.SkipWithError("the save could not be read");
        return;
    }
    std::vector<uint8_t> packed(compressBound(size));
    for (auto _ : state) {
        uLongf n = uLongf(packed.size());
        compress2(packed.data(), &n, static_cast<const Bytef*>(content), size, 9);
        benchmark::DoNotOptimize(n);
    }
    KIV_Memory::Global().Free(content);
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_Zlib9OfTheSameBytes)->Unit(benchmark::kMillisecond);

// Reading the save back: the file (checksum, inflate), and the whole load,
// which unloads the level, loads it again and restores the saved world.
void BM_SaveFileRead(benchmark::State& state) {
    World& world = TheWorld(true);
    if (!world.game->m_saveArchive->SaveGame("bench")) state.SkipWithError("the level could not be saved");
    uint32_t size = 0;
    for (auto _ : state) {
        void* content = nullptr;
        if (!ReadSlotFile(u"bench", "savegame.dat", &content, &size))
            state.SkipWithError("the save could not be read");
        KIV_Memory::Global().Free(content);
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_SaveFileRead)->Unit(benchmark::kMillisecond);

// Last: the load makes every object anew, so the world's object list is taken again.
void BM_SaveGameLoad(benchmark::State& state) {
    World& world = TheWorld(true);
    SaveArchive* archive = world.game->m_saveArchive;
    if (!archive->SaveGame("bench")) state.SkipWithError("the level could not be saved");
    for (auto _ : state)
        if (!archive->LoadGame("bench")) state.SkipWithError(archive->GetError());
    world.objects.clear();
    world.game->m_objects->ForEachObject([&world](Object* object) {
        if (object->GetSaveId() != 0) world.objects.push_back(object);
    });
}
BENCHMARK(BM_SaveGameLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
