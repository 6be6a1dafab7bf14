/*
 * Builds the starting inputs for the fuzz targets, with related formats grouped in one function.
 * The test writers produce the images, and a seed pairs its bytes with the name of its target and
 * a name of its own. Many groups begin with well-formed input and then add damaged forms: a size
 * that lies, a patched offset, or a tail cut off. MakeFuzzSeeds passes one vector through the
 * groups, which only append to it. The damage is done at fixed or computed positions, so it
 * depends on the layouts of the writers.
 */
#include "tools/fuzz_seeds.h"

#include <cstdio>
#include <cstring>

#include "game/save/option_registry.h"
#include "game/save/progress.h"
#include "game/save/save_game.h"
#include "tests/support/anm_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/big_writer.h"
#include "tests/support/font_writer.h"
#include "tests/support/fx_writer.h"
#include "tests/support/hash_table_writer.h"
#include "tests/support/jit_writer.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/map_image_writer.h"
#include "tests/support/rumble_writer.h"
#include "tests/support/save_body_writer.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/texblob_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/tga_writer.h"
#include "tests/support/ui_writer.h"

namespace {

// Copies byte for byte by range, so zero bytes inside an image survive; building from a C string
// would stop at the first one.
std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void Add(std::vector<FuzzSeed>& seeds, const char* target, const char* name, const std::string& bytes) {
    seeds.push_back({target, name, bytes});
}

// --- String hash table images ------------------------------------------------------------

void HashTableSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "hashtable_attach_fuzz";
    auto payload = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    Add(seeds, target, "three_names",
        Text(WriteHashTableImage(
            {{"crate", payload("c1")}, {"Grunt_Soldier", payload("g2")}, {"tree", payload("t3")}}, 7, 0x1234,
            4)));
    Add(seeds, target, "one_bucket_chain",
        Text(WriteHashTableImage(
            {{"a", payload("a")}, {"b", payload("b")}, {"c", payload("c")}, {"d", payload("d")}}, 1, 0, 8)));
    Add(seeds, target, "empty_buckets", Text(WriteHashTableImage({}, 5, 77, 4)));
    Add(seeds, target, "header_only", Text(WriteHashTableImage({}, 0, 0, 0)));
    // A hex escape runs on through any hex digits, and the t and v end it here: the first name is
    // the bytes E9 74 E9. Where plain char is signed these high bytes are negative, so widening
    // them without a cast gives a negative number.
    Add(seeds, target, "high_characters",
        Text(WriteHashTableImage({{"\xE9t\xE9", payload("\xE9")}, {"na\xEFve", payload("n")}}, 3, 0xFF, 2)));
}

// --- Chunk streams (first byte: the target's mode) --------------------------------------

void ChunkStreamSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "big_stream_fuzz";
    // The mode's top five bits place the split between the two buffers (in
    // 31sts of the stream), its low three bits pick what the callback does
    // with each tag; 0xF8 and up fail the stream before the first read.
    auto seed = [&](const char* name, uint8_t mode, const BigWriter& writer) {
        // The mode byte is put in front of the stream and is no part of it. For 0x78 the top five
        // bits are 15 and the low three 0, so the split comes at 15/31 of the stream; 0x31 gives
        // 6/31 and callback choice 1.
        Add(seeds, target, name, std::string(1, char(mode)) + writer.Stream());
    };
    BigWriter everyHandling;
    for (uint32_t tag = 0; tag < 8; ++tag) everyHandling.Chunk(tag, BigWriter::Pattern(10 + 7 * tag, tag));
    seed("every_handling", 0x00, everyHandling);
    seed("every_handling_split", 0x78, everyHandling);

    BigWriter empties;
    empties.Chunk(1, "").Chunk(1, "").Chunk(4, "x").Chunk(0, "");
    seed("zero_length_chunks", 0x40, empties);

    BigWriter spanning;
    // Mode 0x80 splits at 16/31, just past the middle, and the 300-byte payload makes up most of
    // the stream, so the boundary falls inside it rather than in a header.
    spanning.Chunk(1, "head").Chunk(4, BigWriter::Pattern(300, 9)).Chunk(2, "tail");
    seed("chunk_across_the_split", 0x80, spanning);

    BigWriter level;
    level.Chunk(0x00BEADEDu, Text(WritePropertyChunk({{"props", {PropValue::String("behavior", "Grunt")}}})))
        .Chunk(0x00BADA55u, Text(WriteTemplateChunk({{"crate", {}, {}, "props"}})))
        .Chunk(0x12345678u, "unknown owner");
    seed("level_tags", 0x31, level);

    BigWriter cutHeader;
    // The length 3 is given because the literal holds zeros; without it the string would end after
    // its first byte. Three bytes cannot fill even one 32-bit word of a header.
    cutHeader.Chunk(1, "whole").Bytes(std::string("\x05\0\0", 3));
    seed("header_cut_short", 0x10, cutHeader);

    BigWriter lying;
    // Five bytes stand behind a claimed size of 0xFFFFFFF0. Adding 16 to that size in 32 bits
    // gives 0, so a bounds check has to compare with the bytes left instead of adding to the
    // position.
    lying.Chunk(1, "abc").RawChunk(4, 0xFFFFFFF0u, "short");
    seed("size_beyond_the_data", 0x21, lying);

    BigWriter payloadCut;
    payloadCut.Chunk(4, "abc").RawChunk(1, 100, "short");
    seed("payload_cut_short", 0x09, payloadCut);

    BigWriter failing;
    failing.Chunk(6, "fails the stream").Chunk(1, "never read");
    seed("stream_fails_in_a_chunk", 0x00, failing);
    seed("stream_failed_before_the_first_read", 0xF9, everyHandling);
}

// --- Asset images ---------------------------------------------------------------------------

// An image whose root is a slot naming a dictionary whose name values point
// at small blocks of the image.
std::vector<uint8_t> DictionaryImage(MapImageDictSpec spec, MapImageDictionary* layout = nullptr) {
    MapImageWriter writer(4);
    // The root slot is taken first but filled last, because the dictionary's offset is known only
    // once AddDictionary has placed it.
    uint32_t root = writer.Alloc(4);
    // The spec is a copy, so values a caller set are dropped without changing its own. One block
    // is made per name, in name order, and holds 100 plus the index: the third name's block reads
    // 102.
    spec.values.clear();
    for (size_t i = 0; i < spec.names.size(); ++i) {
        uint32_t value = writer.Alloc(4);
        writer.Put32(value, uint32_t(100 + i));
        spec.values.push_back(value);
    }
    MapImageDictionary made = writer.AddDictionary(spec);
    writer.Put32(root, made.dictionary);
    writer.SetRoot(root);
    if (layout != nullptr) *layout = made;
    return writer.Finish();
}

void MapImageSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "map_image_fuzz";
    MapImageWriter bare(4);
    bare.Alloc(16);
    Add(seeds, target, "heap_no_root", Text(bare.Finish()));

    MapImageDictSpec empty;
    Add(seeds, target, "dictionary_empty", Text(DictionaryImage(empty)));

    MapImageDictSpec nocase;
    nocase.names = {"Zeta", "alpha", "Mid", "beta"};
    Add(seeds, target, "dictionary_nocase", Text(DictionaryImage(nocase)));

    MapImageDictSpec counted;
    counted.names = {"one", "Two", "three"};
    counted.ignoreCase = false;
    counted.countAdds = true;
    Add(seeds, target, "dictionary_exact_counted", Text(DictionaryImage(counted)));

    MapImageDictSpec spare;
    spare.names = {"a", "b"};
    spare.capacity = 8;
    spare.spareSpace = 64;
    Add(seeds, target, "dictionary_room_to_add", Text(DictionaryImage(spare)));

    // A dictionary of capacity 0 whose search records carry a compare id and
    // extra-byte counts of the file's choosing: the fix-up must replace them.
    for (bool countAdds : {false, true}) {
        MapImageDictSpec none;
        none.countAdds = countAdds;
        MapImageDictionary layout;
        std::vector<uint8_t> image = DictionaryImage(none, &layout);
        for (uint32_t k = 0; k < (countAdds ? 2u : 1u); ++k) {
            // layout.table serves as an index into the finished bytes. The records lie 28 bytes
            // apart from table + 40, so the first is patched at table + 44 and table + 60, the
            // second at table + 72 and table + 88. The second is there only when adds are counted;
            // patching it otherwise would overwrite whatever lies behind the first.
            const size_t record = layout.table + 40 + 28 * k;
            const uint32_t compare = 0x77, extra = 0x600000;
            std::memcpy(&image[record + 4], &compare, 4);
            std::memcpy(&image[record + 20], &extra, 4);
        }
        Add(seeds, target,
            countAdds ? "dictionary_no_capacity_counted_search_records_from_file"
                      : "dictionary_no_capacity_search_records_from_file",
            Text(image));
    }
}

void HullCacheSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "jit_fuzz";
    Add(seeds, target, "empty", Text(WriteJitFile({})));
    Add(seeds, target, "three_entries",
        Text(WriteJitFile({{JitKey("crate", 0, 1, 0), 1, {1, 2, 3, 4}, {5, 6, 7, 8}},
                           {JitKey("grunt_lod0", 2, 0, 1), 2, {9, 9, 9, 9}, {}},
                           {JitKey("tree", 0, 0, 0), 1, {}, {}}})));
    JitWriterEntry noValue;
    noValue.key = JitKey("crate", 0, 0, 0);
    noValue.noValue = true;
    Add(seeds, target, "no_value", Text(WriteJitFile({noValue})));
    Add(seeds, target, "wrong_kind", Text(WriteJitFile({{JitKey("crate", 0, 1, 0), 1, {1}, {2}}}, 3)));
}

// --- Level asset chunks (first byte: which loader) ------------------------------------------

void LevelAssetSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "level_assets_fuzz";
    auto seed = [&](const char* name, char loader, const std::vector<uint8_t>& payload) {
        // Building the prefix from a count keeps loader 0 as a real zero byte. A misplaced number
        // would hand the payload to another loader.
        Add(seeds, target, name, std::string(1, loader) + Text(payload));
    };
    seed("skins", 0,
         WriteSkinChunk(
             {SknNamed("models\\crate.skn"),
              SknNamed("models\\grunt_lod0.skn", {{"lod0", {SknQuadMesh("torso", "pelvis", "spine")}}})}));
    seed("anims", 1,
         WriteAnimChunk({AnmNamed("anims\\grunt_walk.anm", 0, 60, 30, 1,
                                  {AnmChainTree("body", {"pelvis", "spine"}, 0.8f)}),
                         AnmNamed("anims\\crate_ref.anm", 0, 0, 0, 0)}));
    seed("properties", 2,
         WritePropertyChunk({{"grunt_props",
                              {PropValue::String("behavior", "Grunt"), PropValue::Float("max_health", 50.0f),
                               PropValue::Int("scale_total", 2), PropValue::Bool("movable", true)}},
                             {"empty_props", {}}}));
    // The names grunt_walk, grunt_lod0 and grunt_props echo the neighbouring seeds, but each seed
    // carries a single chunk, so they cannot be resolved from its own bytes. The marker template
    // has empty lists and an empty property name.
    seed("templates", 3,
         WriteTemplateChunk({{"Grunt_Soldier", {"grunt_walk", "grunt_ref"}, {"grunt_lod0"}, "grunt_props"},
                             {"marker", {}, {}, ""}}));
    InstanceSpec crate;
    crate.templateName = "crate";
    crate.spawnFlags = 0x404;
    crate.values = {PropValue::Float("max_health", 75.0f), PropValue::String("husk", "husk_a")};
    InstanceSpec marker;
    marker.templateName = "marker";
    // Three groups: two instances, none, then one, so an empty group sits between filled ones and
    // must not shift the third.
    seed("instances", 4, WriteInstanceChunk({{crate, marker}, {}, {marker}}));
}

// --- Pictures -----------------------------------------------------------------------------

void TgaSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "tga_fuzz";
    const std::vector<uint32_t> colours = {0xFF102030, 0x80405060, 0xFF708090,
                                           0x00A0B0C0, 0xFFFFFFFF, 0xFF000000};
    auto seed = [&](const char* name, const TgaWriteOptions& options, const std::vector<uint32_t>& pixels) {
        // The size is fixed at 3 x 2, so each list must hold six pixels, whatever form a pixel
        // takes.
        Add(seeds, target, name, WriteTga(options, 3, 2, pixels));
    };
    TgaWriteOptions o;
    seed("true_colour_32_bottom_up", o, colours);
    o.bitsPerPixel = 24;
    o.topDown = true;
    o.rle = true;
    seed("true_colour_24_top_down_rle", o, {1, 1, 1, 2, 3, 3});
    TgaWriteOptions sixteen;
    sixteen.bitsPerPixel = 16;
    sixteen.rightToLeft = true;
    // In 16-bit pixels the top bit is the attribute bit: 0x8000 is black with it set, 0x7FFF white
    // with it clear.
    seed("true_colour_16_right_to_left", sixteen, {0x8000, 0x7FFF, 0x1234, 0xFFFF, 0, 0x4210});
    TgaWriteOptions fifteen;
    fifteen.bitsPerPixel = 15;
    fifteen.id = "seed";
    seed("true_colour_15_with_id", fifteen, {0x7FFF, 0, 0x1F, 0x3E0, 0x7C00, 0x1234});
    TgaWriteOptions mapped;
    mapped.imageType = 1;
    mapped.bitsPerPixel = 8;
    mapped.map = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    // A TGA map may begin above index 0. With a first index of 1 the three entries answer to pixel
    // values 1 to 3, so pixel 3 is the last entry, 0xFFFF0000, and 0 would name none.
    mapped.mapFirst = 1;
    seed("colour_mapped_8", mapped, {1, 2, 3, 3, 2, 1});
    TgaWriteOptions grey;
    grey.imageType = 3;
    grey.bitsPerPixel = 8;
    grey.rle = true;
    seed("grey_8_rle", grey, {0, 0, 0, 128, 255, 255});
}

void TexBlobSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "texblob_fuzz";
    // Four-character codes stored low byte first: 0x31545844 is the bytes D, X, T, 1. The other
    // formats below are plain small numbers.
    const uint32_t dxt1 = 0x31545844, dxt5 = 0x35545844;
    auto seed = [&](const char* name, const TexBlobSpec& spec) {
        Add(seeds, target, name, WriteTexBlob(spec));
    };
    // Each level halves both sides, so 4 x 4 with three levels is 4, 2 and 1, the complete chain.
    seed("argb_4x4_three_levels", {4, 4, 3, 21, 0, 1});
    seed("dxt1_8x8_two_levels", {8, 8, 2, dxt1, 0, 2});
    seed("dxt5_4x4", {4, 4, 1, dxt5, 0, 3});
    seed("r5g6b5_4x2_two_levels", {4, 2, 2, 23, 0, 4});
    seed("l8_2x2_with_slack", {2, 2, 2, 50, 8, 5});
    seed("r8g8b8_3x3", {3, 3, 1, 20, 0, 6});
}

// --- Level texture bank and font chunks ------------------------------------------------------

void TextureBankSeeds(std::vector<FuzzSeed>& seeds) {
    TexBlobSpec blob;
    blob.width = blob.height = 4;
    blob.levels = 2;
    Add(seeds, "texture_bank_fuzz", "three_textures",
        WriteTextureBank({{"grass_01", WriteTexBlob(blob), 0},
                          {"N_FX_BANK_1", WriteTexBlob(blob), 12},
                          {"rock", WriteTexBlob(blob), 4}}));
    Add(seeds, "texture_bank_fuzz", "solid_pair",
        WriteSolidTextureBank({{"sign", 0xFFFF0000u}, {"wall", 0xFF00FF00u}}));
    Add(seeds, "texture_bank_fuzz", "empty", WriteTextureBank({}));
    Add(seeds, "font_chunk_fuzz", "page_font", WriteFontChunk("page", WriteFontAbc(MakePixelFont().abc)));
    Add(seeds, "font_chunk_fuzz", "name_only", WriteFontChunk("page", ""));
    // The text drawn follows the glyph records: a byte of flags and
    // alignment, a length limit, then UTF-16 characters with markup.
    std::string markup = "\x9A\x00";
    for (char c :
         std::string("Hi <rgb=00ff00>there</rgb><br><tab=2>W<ll=3>x\n<long>L</long><short>S</short>")) {
        markup += c;
        markup += '\0';
    }
    Add(seeds, "font_chunk_fuzz", "page_font_markup",
        WriteFontChunk("page", WriteFontAbc(MakePixelFont().abc) + markup));
}

// --- Options and save containers ----------------------------------------------------------

std::string EveryOptionType() {
    // One record for each kind of value: integer, float, bool, raw bytes and text. SaveFileSeeds
    // wraps the same content in its container, so a change here alters seeds of both targets.
    OptionsWriter w;
    w.Int(OptionHash("&m_options.m_modelLod"), 2)
        .Float(OptionHash("&m_options.m_brightness"), 1.25f)
        .Bool(OptionHash("&m_options.m_autoAim"), true)
        .Record(OptionHash("&m_options.m_numUnlocked"), OPTION_RAW, std::string(20, '\x07'))
        .Text(OptionHash("name"), "player");
    return w.Content();
}

void OptionsSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "options_fuzz";
    Add(seeds, target, "every_type", EveryOptionType());
    Add(seeds, target, "magic_only", OptionsWriter().Content());
    Add(seeds, target, "text_longer_than_its_storage",
        OptionsWriter().Text(OptionHash("name"), std::string(40, 'n')).Content());
    // The integer record passes a length of 2 beside four bytes of data, and the raw one brings 19
    // bytes for an option that gets 20 in EveryOptionType.
    Add(seeds, target, "lengths_that_disagree",
        OptionsWriter()
            .Record(OptionHash("&m_options.m_modelLod"), OPTION_INT, 2, "\x01\x02\x03\x04")
            .Record(OptionHash("&m_options.m_numUnlocked"), OPTION_RAW, 19, std::string(19, '\x01'))
            .Record(0x12345678u, OPTION_FLOAT, "\0\0\x80\x3F")
            .Content());
}

void SaveFileSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "savefile_fuzz";
    Add(seeds, target, "empty_content", SaveFileWriter::Build(""));
    Add(seeds, target, "options_content", SaveFileWriter::Build(EveryOptionType()));
    Add(seeds, target, "repetitive_content", SaveFileWriter::Build(std::string(5000, 'r') + "end"));
    Add(seeds, target, "length_larger_than_stored", SaveFileWriter::BuildWithLength("short", 500));
    const std::string body = SaveFileWriter::Deflate("checked");
    // The checksum is taken over the deflated body, then its lowest bit is flipped, so exactly one
    // bit is wrong. The 7 is the true length of the unpacked text, which leaves the checksum as
    // the sole mismatch.
    Add(seeds, target, "checksum_wrong", SaveFileWriter::Raw(SaveFileWriter::Checksum(body) ^ 1, 7, body));
}

void SaveGameSeeds(std::vector<FuzzSeed>& seeds) {
    for (int variant = 0; variant < 4; ++variant)
        Add(seeds, "save_body_fuzz", ("sample_record_" + std::to_string(variant)).c_str(),
            WriteSampleSaveBody(variant));
    SaveHeader header;
    std::strcpy(header.levelName, "lev_1_m1");
    header.levelNumber = 2;
    header.difficulty = 3;
    header.fileTime = 0x01DB000000000000ull;
    std::string bytes(SAVE_HEADER_SIZE, '\0');
    header.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    Add(seeds, "save_header_fuzz", "sample_level", bytes);
    std::string outside = bytes;
    // Seven bytes are six characters and a zero, written over the start of the header, where this
    // relies on Encode having put the level name. The last character of lev_1_m1 stays behind the
    // zero.
    std::memcpy(outside.data(), "..\\lev\0", 7);
    Add(seeds, "save_header_fuzz", "name_outside_the_folder", outside);
    ProgressData progress;
    progress.difficulty = 2;
    progress.levelCount = 2;
    progress.levels[0] = 0x1234u;
    progress.levels[1] = 0x5678u;
    progress.tokenCount = 32;
    // The loop bound and tokenCount must agree at 32. The values differ from slot to slot, 0, 77,
    // 154 up to 2387, so a token read from a wrong slot shows.
    for (uint32_t i = 0; i < 32; ++i) progress.tokens[i] = i * 77u;
    std::string file(PROGRESS_SIZE, '\0');
    EncodeProgress(progress, reinterpret_cast<uint8_t*>(file.data()));
    Add(seeds, "progress_fuzz", "two_levels_full_tokens", file);
    // Only the byte at offset 8 changes, after encoding, so the remaining bytes are still those of
    // the good record. The offset is fixed by EncodeProgress and has to move with it.
    file[8] = 33;
    Add(seeds, "progress_fuzz", "level_count_too_high", file);
}

// --- Sound: the level's audio chunk, definition files, WAV files -------------------------

void AudioSeeds(std::vector<FuzzSeed>& seeds) {
    AudioDefSpec shot;
    shot.name = "shot";
    shot.data = Samples16(Ramp16(64, 300));
    AudioDefSpec music;
    music.name = "music_calm";
    music.flags = 0x40;
    music.streamName = "music\\calm.raw";
    music.follow = {"music_calm", "shot"};
    AudioDefSpec chained = shot;
    chained.name = "chained";
    chained.intro = "shot";
    chained.next = "shot";
    const std::string chunk = WriteAudioChunk({shot, music, chained});
    Add(seeds, "audio_chunk_fuzz", "sample_stream_and_chain", chunk);
    Add(seeds, "audio_chunk_fuzz", "cut_short", chunk.substr(0, chunk.size() / 2));

    AudioDefFileWriter groups;
    groups.BeginGroup("loud").Volume(-6.0f).Priority(5).Flags(0x100).CommitGroup();
    groups.Begin("boom").Volume(-3.0f).SelectGroup("loud").Path("sfx\\boom.wav").Commit();
    groups.Begin("seg")
        .Follow({"boom", "seg"})
        .Op(22)
        .Op(23, AudioDefFileWriter::Name32("boom"))
        .Commit()
        .End();
    // The two counts follow what was begun above: boom and seg are two definitions, loud is one
    // group. The next file passes 1 and 0 in the same way.
    Add(seeds, "audio_def_file_fuzz", "groups_follow_and_paths", groups.Build(2, 1));
    AudioDefFileWriter unknown;
    unknown.Begin("a").Op(99, "xxxxxxxx").Op(12, "skip", 4).Commit().End();
    Add(seeds, "audio_def_file_fuzz", "unknown_and_short_operands", unknown.Build(1, 0));

    Add(seeds, "wave_fuzz", "mono16", WriteWav(1, 22050, 16, Samples16(Ramp16(32, 1000))));
    // Unsigned 8-bit sound rests at 0x80, not 0, so this is silence; 32 bytes over two channels
    // are 16 frames.
    Add(seeds, "wave_fuzz", "stereo8", WriteWav(2, 11025, 8, std::string(32, '\x80')));
    // Chunks stand before the format and after the samples, so a reader has to walk by size
    // instead of expecting fixed offsets. The blank in the last name counts, as RIFF names have
    // four characters.
    Add(seeds, "wave_fuzz", "chunks_around_the_data",
        RiffBuilder()
            .Chunk("LIST", "INFOtext")
            .Format(1, 1, 8000, 16, 18)
            .Chunk("data", Samples16({1, -1, 2}))
            .Chunk("cue ", "1234")
            .Build());

    RumbleSpec rumble;
    rumble.name = "hit";
    rumble.motors[0].attack = 0.1f;
    rumble.motors[0].hold = 0.2f;
    rumble.motors[1].period = 0.05f;
    rumble.motors[1].waveform = 1;
    RumbleSpec soft = rumble;
    soft.name = "soft";
    const std::string two = WriteRumbleChunk({rumble, soft});
    Add(seeds, "rumble_fuzz", "two_rumbles", two);
    // A name table whose payload is too short to hold a definition's index.
    std::string shortPayload = two;
    shortPayload[16] = 0;
    Add(seeds, "rumble_fuzz", "name_payload_empty", shortPayload);
}

// --- Landscape chunks ---------------------------------------------------------------------

void LandscapeSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "landscape_chunk_fuzz";
    FlatLandscape flat;
    flat.nx = 4;
    flat.ny = 3;
    flat.x0 = -20.0f;
    flat.y0 = -15.0f;
    Add(seeds, target, "flat_ground", Text(WriteLandscapeChunk(FlatLandscapeSpec(flat))));
    // Two layers, a primitive listed in several cells, empty cells.
    LandscapeSpec layered = FlatLandscapeSpec(flat);
    layered.nz = 2;
    layered.max[2] = layered.min[2] + 2.0f * layered.cellSize;
    // 4 x 3 x 2 gives 24 cells. The resize keeps those already there and adds empty ones, so cells
    // 12 and 23, the last, can be filled by index; primitive 0 is listed in both.
    layered.meshes[0].cells.resize(size_t(layered.nx * layered.ny * layered.nz));
    layered.meshes[0].cells[12] = {0, 5, 11};
    layered.meshes[0].cells[23] = {0};
    Add(seeds, target, "two_layers_shared", Text(WriteLandscapeChunk(layered)));
    LandscapeSpec empty = FlatLandscapeSpec(flat);
    empty.nx = empty.ny = 0;
    empty.meshes[0].cells.clear();
    Add(seeds, target, "no_cells", Text(WriteLandscapeChunk(empty)));
    // A named collision material, a mesh weighted to a bone and the joints of
    // the typed-record table (the collision model reads all three).
    FlatLandscape named = flat;
    named.material = "mud_bank";
    SknMeshSpec ground = FlatGroundMesh(named);
    const float lo[3] = {-1.0f, -1.0f, 0.0f}, hi[3] = {1.0f, 1.0f, 2.0f};
    const float up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1};
    SknImageSpec skin = SknNamed(named.name, {{"default", {ground, SknBoneBoxMesh("rock", "root", lo, hi, up)}}});
    SknConstraint hinge;
    hinge.boneA = "root";
    SknConstraint joint;
    joint.kind = 0;
    joint.boneA = "root";
    joint.boneB = "nowhere";
    skin.constraints = {hinge, joint};
    LandscapeSpec jointed = FlatLandscapeSpec(named);
    jointed.skinImage = WriteSknImage(skin).bytes;
    // The new skin holds two meshes, ground and rock, so the cell lists need a second entry. It is
    // empty, leaving rock in no cell.
    jointed.meshes.push_back(LandscapeMeshCells{});
    Add(seeds, target, "materials_bones_joints", Text(WriteLandscapeChunk(jointed)));
}

// --- Effect chunks and scripts ----------------------------------------------------------

// Scripts of every kind of operand and flow: pauses, waits, name lists (260),
// child effects (15, 47), objects (5, 19), commands the interpreter only steps
// over (8, 54, 56, 79), undefined opcodes (3, 200).
std::vector<FxScriptSpec> SampleFxScripts() {
    // The sparks script names smoke as a child and smoke names sparks in turn, but through command
    // 54, which is only stepped over, so the reference back starts nothing.
    FxScriptWriter sparks;
    sparks.Create("spark").Push().Op(8).Range(1.0f, 2.0f).Op(260).NameList({"hand", "null"});
    sparks.Op(47).String("smoke").Pop().Pause(0.1f).End();
    FxScriptWriter smoke;
    smoke.Op(56).NameList({"hiss"}).Word(0).Op(79).Ramp({1.0f, 0.5f}).Op(54).String("sparks").Range(0, 1);
    smoke.Float(0).Float(0).Float(0).Float(1).Float(1).Float(1).Wait().End();
    FxScriptWriter odd;
    odd.Op(200).Op(3).Op(19).String(std::string(40, 'x')).End();
    return {{"sparks", sparks.Bytes()}, {"smoke", smoke.Bytes()}, {"odd", odd.Bytes()}};
}

void FxSeeds(std::vector<FuzzSeed>& seeds) {
    const char* chunk = "fx_chunk_fuzz";
    FxChunkLayout layout;
    const std::vector<uint8_t> sample = WriteFxChunk(SampleFxScripts(), {{"ghost", -1}}, &layout);
    Add(seeds, chunk, "three_scripts", Text(sample));
    Add(seeds, chunk, "one_bucket", Text(WriteFxChunk(SampleFxScripts(), {}, nullptr, 1, 0)));
    Add(seeds, chunk, "no_scripts", Text(WriteFxChunk({})));
    std::vector<uint8_t> outside = sample;
    // The sum is 4 + 12 + 28 + 4 = 48 and holds for the layout WriteFxChunk gives with its default
    // arguments. Should that change, the patch would land in another field.
    HashTableWriterPut32(outside, 4 + 12 + 7 * 4 + 4, 0x7FFFFFF0u);  // the first entry's offset
    Add(seeds, chunk, "offset_outside", Text(outside));
    std::vector<uint8_t> cut = sample;
    cut.resize(layout.areaStart + 16);
    Add(seeds, chunk, "name_cut_short", Text(cut));

    const char* script = "fx_script_fuzz";
    for (const FxScriptSpec& s : SampleFxScripts()) Add(seeds, script, s.name.c_str(), Text(s.commands));
    Add(seeds, script, "no_end", Text(FxScriptWriter().Pause(0.0f).Op(6).Bytes()));
    Add(seeds, script, "attach_child",
        Text(FxScriptWriter().Attach("child").Op(15).String("missing").Pause(0.2f).End().Bytes()));
    // The count word is written by hand, so it can claim 1000 names while one follows.
    Add(seeds, script, "list_longer_than_the_area",
        Text(FxScriptWriter().Op(260).Word(1000).String("a").Bytes()));
}

// --- Interface and text chunks -----------------------------------------------------------

// Two pages with widgets, texts and neighbours, and a movie's subtitle track
// whose cues come unsorted (one speaker the table does not know).
UiChunkSpec SampleUiChunk() {
    UiChunkSpec spec;
    spec.pages = {"pui_main", "pui_pausemenu"};
    spec.references = {"ref_title", "ref_item_1", "ref_item_2"};
    spec.templates = {"ui_logo", "ui_button", "ui_crosshair"};
    spec.textKeys = {"ui_title", "ui_resume", "ui_chat_01", "Rome", "STRANGER", "sub_intro_1", "sub_intro_2"};
    spec.pageObjects = {0, 1};
    // Neighbours are given by widget id, not by position in the list: 2801 has 2802 below it, and
    // 2802 has 2801 above. The last widget has no page, reference or id.
    spec.widgets = {{0, 0, 0, 100, -1, -1, -1, -1}, {1, 1, 1, 2801, -1, -1, -1, 2802}, {1, 1, 2, 2802, -1, -1, 2801, -1},
                    {2, -1, -1, -1, -1, -1, -1, -1}};
    spec.texts = {{0, 0, 0, 2.0f, 0xFFC0C0FFu, -1, -1, -1, -1, -1}, {1, 1, 2, 1.0f, 0xFFFFFFFFu, 2802, -1, -1, -1, -1},
                  {2, 0, -1, 1.0f, 0xFF1FFFFFu, -1, -1, -1, -1, -1}};
    spec.tracks = {{"intro", 2, 0}, {"outro", 1, 2}};
    // Tracks take slices of this list: intro the first two cues, outro the third. Intro's cue at
    // 3.0 s comes before its cue at 0.5 s. Speaker and text index textKeys, so 3 is Rome and 5 is
    // sub_intro_1.
    spec.cues = {{3.0f, 5.0f, 4, 6}, {0.5f, 2.5f, 3, 5}, {1.0f, 1.5f, 3, 6}};
    return spec;
}

void UiSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "ui_chunk_fuzz";
    const UiChunkSpec sample = SampleUiChunk();
    Add(seeds, target, "pages_widgets_texts_tracks", Text(WriteUiChunk(sample)));
    Add(seeds, target, "empty", Text(WriteUiChunk({})));
    UiChunkSpec names;
    // Four characters and 28 more fill the 32-byte field exactly, leaving no room for a zero.
    names.pages = {"pui_" + std::string(28, 'p')};
    names.textKeys = {std::string(32, 'k')};
    names.texts = {{0, 0, -1, 1.0f, 0xFFFFFFFFu, -1, -1, -1, -1, -1}};
    Add(seeds, target, "names_of_thirty_two", Text(WriteUiChunk(names)));
    std::vector<uint8_t> past = WriteUiChunk(sample);
    // For this sample the tracks begin at byte 772, and 32 bytes of name put the intro's cue count
    // at 804. It goes from 2 to 9 though the list holds three cues.
    HashTableWriterPut32(past, UiChunkLayoutOf(sample).tracks + 32, 9);  // more cues than there are
    Add(seeds, target, "track_past_its_cues", Text(past));
    std::vector<uint8_t> cut = WriteUiChunk(sample);
    // A cue takes 16 bytes, so 20 removes the last one and the text word of the one before.
    cut.resize(cut.size() - 20);
    Add(seeds, target, "cues_cut_short", Text(cut));
}

void TextSeeds(std::vector<FuzzSeed>& seeds) {
    const char* target = "text_chunk_fuzz";
    const std::vector<TextChunkEntry> texts = {{"ui_title", WideText("Halden Arts")},
                                               {"ui_change_weapon", WideText("Weapon: %s")},
                                               {"lev_1_m1", WideText("The Creek")},
                                               {std::string(32, 'k'), WideText("thirty-two")}};
    TextChunkLayout layout;
    const std::vector<uint8_t> sample = WriteTextChunk(texts, 3, 7, &layout);
    Add(seeds, target, "four_texts", Text(sample));
    Add(seeds, target, "one_bucket", Text(WriteTextChunk(texts, 1, 0)));
    Add(seeds, target, "no_texts", Text(WriteTextChunk({})));
    std::vector<uint8_t> unterminated = sample;
    // Two bytes are one UTF-16 unit: the closing zero of the string written last.
    unterminated.resize(unterminated.size() - 2);
    Add(seeds, target, "last_string_unterminated", Text(unterminated));
    std::vector<uint8_t> outside = sample;
    // Skips one offset word, so the second is patched while the first stays good.
    HashTableWriterPut32(outside, layout.offsetsStart + 4, 0x7FFFFFF0u);
    Add(seeds, target, "string_outside", Text(outside));
}

}  // namespace

std::vector<FuzzSeed> MakeFuzzSeeds() {
    std::vector<FuzzSeed> seeds;
    // The groups share nothing but the vector and can run in any order; the order sets only that
    // of the seeds. A new group takes effect once it is called here.
    HashTableSeeds(seeds);
    ChunkStreamSeeds(seeds);
    MapImageSeeds(seeds);
    HullCacheSeeds(seeds);
    LevelAssetSeeds(seeds);
    TgaSeeds(seeds);
    TexBlobSeeds(seeds);
    TextureBankSeeds(seeds);
    OptionsSeeds(seeds);
    SaveFileSeeds(seeds);
    SaveGameSeeds(seeds);
    AudioSeeds(seeds);
    LandscapeSeeds(seeds);
    FxSeeds(seeds);
    UiSeeds(seeds);
    TextSeeds(seeds);
    return seeds;
}
