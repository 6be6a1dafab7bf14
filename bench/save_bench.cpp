// The save archive on the sample mission with 500 more characters, side by
// side with a straightforward reference that writes the same records (every
// table's data members as raw bytes, object pointers as indices) into a flat
// byte array and reads them back through a cursor; then the whole save
// of the sample mission as a player has it (header, thumbnail, body, zlib,
// file) beside zlib level 9 alone on the same bytes, and reading it back.
// Counters: bytes per body or file content, the file's size, objects saved.
//
// The first save of a process apart (BM_FirstSaveInAFreshProcess): the save
// made on entering a mission is always the first of its process, and meets
// whatever a save first needs. Each sample is a process of its own (this
// program again, running BM_FirstSaveChild only): alternately one that loads
// the mission and saves it three times (the first, then the steady state),
// and one that runs zlib level 9 once on the same bytes. The counters are
// the minimum, median and maximum of each, wall and CPU time. Pin the whole
// program to one quiet core: taskset -c 7 ./bench/save_bench
// --benchmark_filter=FirstSave (SAVE_BENCH_FIRST_SAMPLES pairs, 11 unless given).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// --- The first save of a process -------------------------------------------------------

extern "C" char** environ;

struct Clocks {
    std::chrono::steady_clock::time_point wall;
    timespec cpu{};
    static Clocks Now() {
        Clocks c;
        c.wall = std::chrono::steady_clock::now();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c.cpu);
        return c;
    }
    // Milliseconds since the start: wall, then CPU.
    std::pair<double, double> Since(const Clocks& start) const {
        const double wallMs = std::chrono::duration<double, std::milli>(wall - start.wall).count();
        const double cpuMs =
            double(cpu.tv_sec - start.cpu.tv_sec) * 1e3 + double(cpu.tv_nsec - start.cpu.tv_nsec) * 1e-6;
        return {wallMs, cpuMs};
    }
};

// The work of one sample process, chosen by SAVE_BENCH_CHILD ("ours" or
// "zlib") in the data folder SAVE_BENCH_DATA; it writes its times (wall and
// CPU, in milliseconds) to SAVE_BENCH_OUT. "ours" loads the mission and
// saves it three times (and leaves the file's content beside for the zlib
// samples); "zlib" compresses that content once at level 9.
void BM_FirstSaveChild(benchmark::State& state) {
    const char* role = std::getenv("SAVE_BENCH_CHILD");
    const char* folder = std::getenv("SAVE_BENCH_DATA");
    const char* out = std::getenv("SAVE_BENCH_OUT");
    if (role == nullptr || folder == nullptr || out == nullptr) {
        for (auto _ : state) {
        }
        state.SkipWithError("a sample of BM_FirstSaveInAFreshProcess: run that one");
        return;
    }
    std::ofstream result(out);
    for (auto _ : state) {
        if (std::string(role) == "zlib") {
            std::ifstream in(std::string(folder) + "/content.bin", std::ios::binary);
            const std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
            std::vector<uint8_t> packed(compressBound(uLong(content.size())));
            uLongf n = uLongf(packed.size());
            const Clocks start = Clocks::Now();
            compress2(packed.data(), &n, content.data(), uLong(content.size()), 9);
            const auto [wall, cpu] = Clocks::Now().Since(start);
            benchmark::DoNotOptimize(n);
            result << wall << " " << cpu << "\n";
            continue;
        }
        KIV_DebugQuietPush();
        if (chdir(folder) != 0) std::abort();
        auto game = std::make_unique<Game>("", "Game", nullptr);
        if (!game->LoadLevelNarrow("lev_1_m1", 0, false)) std::abort();
        for (int i = 0; i < 3; ++i) {
            const Clocks start = Clocks::Now();
            if (!game->m_saveArchive->SaveGame("first")) std::abort();
            const auto [wall, cpu] = Clocks::Now().Since(start);
            result << wall << " " << cpu << "\n";
        }
        void* content = nullptr;
        uint32_t size = 0;
        if (ReadSlotFile(u"first", "savegame.dat", &content, &size)) {
            std::ofstream(std::string(folder) + "/content.bin", std::ios::binary)
                .write(static_cast<const char*>(content), std::streamsize(size));
            KIV_Memory::Global().Free(content);
        }
        // The process ends here: the game's teardown is no part of a sample.
        result.flush();
        std::_Exit(0);
    }
}
BENCHMARK(BM_FirstSaveChild)->Iterations(1)->Unit(benchmark::kMillisecond);

// One sample process: its times, or none when it failed.
std::vector<std::pair<double, double>> RunSample(const std::string& role, const std::string& folder) {
    const std::string out = folder + "/sample.txt";
    std::remove(out.c_str());
    std::vector<std::string> env = {"SAVE_BENCH_CHILD=" + role, "SAVE_BENCH_DATA=" + folder,
                                    "SAVE_BENCH_OUT=" + out};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("SAVE_BENCH_", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--benchmark_filter=^BM_FirstSaveChild/";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::vector<std::pair<double, double>> times;
    if (spawned != 0) return times;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    for (double wall = 0.0, cpu = 0.0; in >> wall >> cpu;) times.push_back({wall, cpu});
    return times;
}

// Minimum, median and maximum.
struct Spread {
    double min = 0.0, median = 0.0, max = 0.0;
    static Spread Of(std::vector<double> v) {
        Spread s;
        if (v.empty()) return s;
        std::sort(v.begin(), v.end());
        s.min = v.front();
        s.max = v.back();
        s.median = v.size() % 2 != 0 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
        return s;
    }
};

void BM_FirstSaveInAFreshProcess(benchmark::State& state) {
    const char* given = std::getenv("SAVE_BENCH_FIRST_SAMPLES");
    const int samples = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 11;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = World::MakeData(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp", 0);
    // The data just written is put on the disk first: a save's own flush
    // should not carry it.
    sync();
    std::vector<double> firstWall, firstCpu, laterWall, laterCpu, zlibWall, zlibCpu;
    for (auto _ : state) {
        // The first sample leaves the bytes the zlib samples compress; it counts too.
        for (int i = 0; i < samples; ++i) {
            // What the samples before left unwritten (the content file, the
            // replaced save) goes to the disk first: a save's flush commits
            // the file system's journal and would carry it.
            sync();
            const auto ours = RunSample("ours", folder);
            if (ours.size() != 3) {
                state.SkipWithError("a sample process failed");
                break;
            }
            firstWall.push_back(ours[0].first);
            firstCpu.push_back(ours[0].second);
            for (size_t k = 1; k < ours.size(); ++k) {
                laterWall.push_back(ours[k].first);
                laterCpu.push_back(ours[k].second);
            }
            const auto zlib = RunSample("zlib", folder);
            if (zlib.size() != 1) {
                state.SkipWithError("a zlib sample process failed");
                break;
            }
            zlibWall.push_back(zlib[0].first);
            zlibCpu.push_back(zlib[0].second);
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    const struct {
        const char* name;
        const std::vector<double>& values;
    } rows[] = {{"first_wall", firstWall}, {"first_cpu", firstCpu},  {"later_wall", laterWall},
                {"later_cpu", laterCpu},   {"zlib9_wall", zlibWall}, {"zlib9_cpu", zlibCpu}};
    for (const auto& row : rows) {
        const Spread s = Spread::Of(row.values);
        state.counters[std::string(row.name) + "_min_ms"] = s.min;
        state.counters[std::string(row.name) + "_med_ms"] = s.median;
        state.counters[std::string(row.name) + "_max_ms"] = s.max;
    }
    const double zlibWallMedian = Spread::Of(zlibWall).median, zlibCpuMedian = Spread::Of(zlibCpu).median;
    if (zlibWallMedian > 0.0)
        state.counters["first_per_zlib9_wall"] = Spread::Of(firstWall).median / zlibWallMedian;
    if (zlibCpuMedian > 0.0)
        state.counters["first_per_zlib9_cpu"] = Spread::Of(firstCpu).median / zlibCpuMedian;
}
BENCHMARK(BM_FirstSaveInAFreshProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
