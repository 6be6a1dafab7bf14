/*
 * Loads a level's interface data, turns it into widgets and runs the HUD and the drawing of pages
 * from frame to frame. The chunk is read and checked first and kept whole; SetupLevel then copies
 * its names, creates objects from its records, binds the subtitles and shows the HUD page. Record
 * indices are used without further checks at that stage, so they depend on the earlier validation.
 * Widgets live in the object system's list, which the look-ups, the page switches and Render walk
 * in list order, while the manager keeps borrowed pointers to the few it updates each frame. Those
 * pointers and the name lists last until Reset.
 */
#include "game/ui/ui_manager.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/big_chunk_source.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/render/render_system.h"
#include "game/ui/hud_widgets.h"
#include "game/ui/menu_system.h"
#include "game/ui/subtitles.h"
#include "game/ui/ui_services.h"
#include "game/ui/ui_text_widget.h"
#include "game/world/game.h"

using ui_services::kRunTimeSpawn;

namespace {

// The actions that resume a paused game: menu select, menu cancel and fire.
constexpr int kResumeActions[] = {CONTROL_MENU_SELECT, CONTROL_MENU_CANCEL, CONTROL_FIRE};
// The level an action has to reach before it counts as pressed or held, passed to each control
// query here.
constexpr float kThreshold = 0.5f;
constexpr float kPi = 3.14159265f;
constexpr float kPulseAmount = 0.15f;
constexpr float kPulseRate = 5.0f;  // radians per second
// One byte more than the stored field, which leaves room for a terminator when a name fills its
// field completely.
constexpr int kNameCopy = UIManager::kNameBytes + 1;
// Record sizes inside the chunk. Widgets and texts are counted in 4-byte words, so a widget takes
// 32 bytes and a text 40; tracks and cues are already in bytes.
constexpr uint32_t kWidgetWords = 8, kTextWords = 10, kTrackBytes = 40, kCueBytes = 16;
constexpr float kInfinityShift = 23.0f;  // virtual pixels to the right of its place
constexpr int32_t kInfiniteAmmoKind = 2;   // the weapon whose ammunition never runs out
constexpr uint32_t kRestartFlags = 528;
// The sticky-bomb slot's animation: running, or held still.
constexpr SpeedInfo kRunning{{0.0f, 0.0f, 0.0f}, SPEED_FIXED, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
// Differs from kRunning in that its two 1.0 values are zero; the rest is the same.
constexpr SpeedInfo kStill{{0.0f, 0.0f, 0.0f}, SPEED_FIXED, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// Templates that make a widget of their own kind when they name no behaviour.
const char* const kHudNames[] = {
    "ui_compass",          "ui_compass_objective", "ui_player_health",      "ui_health_jonesy",
    "ui_health_q",         "ui_health_enemy",      "ui_hit_top",            "ui_hit_bottom",
    "ui_hit_left",         "ui_hit_right",         "ui_pub_healthpool",     "ui_pub_health",
    "ui_sniper",           "ui_crosshair",         "ui_sniper_crosshair",   "ui_mg_crosshair",
    "ui_stig_mg_crosshair", "ui_sharkgun_crosshair", "ui_vindaloo_crosshair", "ui_gurner_crosshair",
    "ui_forge_crosshair",  "ui_bd_crosshair",      "ui_special_crosshair",  "ui_crosshair_friendly",
    "ui_tickerbomb",       "ui_tickerbomb_set",    "ui_clock",              "ui_text_bkd",
    "ui_slot",             "ui_multi_lock",        "ui_flag_base",          "ui_peasant",
};
static_assert(sizeof(kHudNames) / sizeof(kHudNames[0]) == 32);

// Text keys whose text widget is made by the key's own behaviour.
const char* const kSpecialTextKeys[] = {
    "ui_ammo_count",          "ui_kiosk_timer",          "ui_memory_warning",      "ui_grenade_count",
    "ui_mission_briefing",    "ui_pause_text",           "ui_vehicle_entry",       "ui_vehicle_exit",
    "ui_pub_entry_hint",      "ui_tickerbomb_hint",      "ui_tickerbomb_patience", "ui_tickerbomb_none",
    "ui_pub_fail",            "ui_teammate_defend_player", "ui_teammate_defend_loc", "ui_teammate_attack",
    "ui_teammate_return",     "ui_listbox",              "ui_saveslot",            "ui_checkbox",
    "ui_progressbar",         "ui_slider",               "ui_keymapping",          "ui_textoption",
    "ui_cheatbox",            "ui_cheatdesc",            "ui_wantedposter",        "ui_bof_hint",
    "ui_grunt_over_wall_count", "ui_safe_count",         "ui_return_count",        "ui_captured_count",
};
static_assert(sizeof(kSpecialTextKeys) / sizeof(kSpecialTextKeys[0]) == 32);

// The order is fixed by UpdateHud, which addresses the arrows by number: entries 0 to 3 are up,
// down, left and right while held, and entries 4 to 7 are the same directions at rest.
const char* const kSelectArrowNames[UIManager::kSelectArrows] = {
    "ui_select_up_on",  "ui_select_down_on",  "ui_select_left_on",  "ui_select_right_on",
    "ui_select_up_off", "ui_select_down_off", "ui_select_left_off", "ui_select_right_off",
};

// FindHudWidgets sets UI_WIDGET_NO_ASPECT on the first widget made from each of these templates.
const char* const kNoAspectWidgets[] = {"ui_weapon_bkd", "ui_player_grenades", "ui_tickerbomb_set", "ui_peasant"};

// Compares without regard to case. The name must not be null, since strcasecmp reads it at once.
bool InList(const char* name, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (strcasecmp(name, list[i]) == 0) return true;
    return false;
}

// The index counts 4-byte words, not bytes: Word(r, 3) reads bytes 12 to 15 of the record.
int32_t Word(const uint8_t* record, uint32_t index) {
    return KIV_GetI32(record + 4 * index);
}

// Copies the bytes instead of casting the pointer, so the record needs no float alignment and no
// aliasing rule is broken.
float FloatWord(const uint8_t* record, uint32_t index) {
    float value;
    std::memcpy(&value, record + 4 * index, 4);
    return value;
}

// An index that must name an entry, or be -1 where that means none.
bool ValidIndex(int32_t index, uint32_t count, bool noneAllowed) {
    // With a count of 5 this accepts 0 to 4, and -1 only where none is allowed. The sign is tested
    // before the cast, so a negative index is never compared as a large unsigned number.
    return (noneAllowed && index == -1) || (index >= 0 && uint32_t(index) < count);
}

// Gives null when there is no game, so code that can run without one has to test the result.
ObjectSystem* Objects() {
    return g_game != nullptr ? g_game->m_objects : nullptr;
}

// Calls f(widget) for every widget of the list; a walk the function ends by answering true.
template <class F>
void ForEachWidget(KIV_List* list, F&& f) {
    // A missing list counts as an empty one, which lets the look-ups run without a game or an
    // object system.
    if (list == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr; value = KIV_ListIterator::Next(&it)) {
        // Object lists hold Object pointers, so the untyped value must go back to Object before
        // the dynamic cast; going straight to UIWidget would skip the type check.
        auto* widget = dynamic_cast<UIWidget*>(static_cast<Object*>(value));
        if (widget != nullptr && f(widget)) {
            // A walk left early is ended through Stop; one that runs to the end of the list gets
            // null from Next instead.
            KIV_ListIterator::Stop(&it);
            return;
        }
    }
}

}  // namespace

// The overlay list is built by placement new in the engine's own memory. That is why the
// destructor must call the list's destructor by hand and give the block back to the same
// allocator.
UIManager::UIManager() {
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_NEW, sizeof(KIV_List), 3, "new");
    m_overlays = new (memory) KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    m_pulseScale = 1.0f;
    Reset();
}

// Reset comes first because it still empties m_overlays; after the list is destroyed that call
// would touch a dead object.
UIManager::~UIManager() {
    Reset();
    FreeLevelData();
    if (m_overlays != nullptr) {
        m_overlays->~KIV_List();
        KIV_Memory::Global().Free(m_overlays);
    }
}

// The list belongs to the object system. Null means that no game or no object system exists, and
// ForEachWidget accepts that.
KIV_List* UIManager::Widgets() const {
    ObjectSystem* objects = Objects();
    return objects != nullptr ? objects->GetList(OBJLIST_WIDGETS) : nullptr;
}

// --- Level data ----------------------------------------------------------------------------------

void UIManager::ReadUserInterfaceChunk(BIG_Loader* loader, uint32_t size, void* ui) {
    // The target arrives as an untyped pointer. When it is null the payload is skipped rather than
    // left unread, so the loader can go on with what follows the chunk.
    BIG_ChunkSource source{loader, nullptr, size, 0};
    if (ui == nullptr) {
        source.SkipRest();
        return;
    }
    static_cast<UIManager*>(ui)->ReadSource(source, loader != nullptr ? loader->m_errorCallback : nullptr);
}

void UIManager::LoadLevelData(BIG_Loader* loader, uint32_t size) {
    ReadUserInterfaceChunk(loader, size, this);
}

// Goes through the same reading and checking as a chunk from a file, but with no loader and no
// error callback. The payload is read into the manager's own block, which is the one kept.
bool UIManager::LoadLevelDataFromMemory(const void* payload, uint32_t size) {
    BIG_ChunkSource source{nullptr, static_cast<const uint8_t*>(payload), size, 0};
    return ReadSource(source, nullptr);
}

bool UIManager::ReadSource(BIG_ChunkSource& source, void (*error)(int)) {
    // The old data goes before the new is read, so a failed read or a refused chunk leaves the
    // manager with no level data, not with that of the level before.
    FreeLevelData();
    const uint32_t size = source.Remaining();
    // An empty payload still asks for one byte, so the allocator is never asked for zero;
    // CheckChunk then refuses it as shorter than the header.
    auto* chunk = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_UI, size == 0 ? 1 : size, 2, "ui data"));
    if (!source.Read(chunk, size)) {
        // A failed read is reported as -1 through the callback, whereas a chunk that was read but
        // fails its checks is reported with a reason through BIG_RefuseChunk.
        KIV_Memory::Global().Free(chunk);
        source.SkipRest();
        if (error != nullptr) error(-1);
        return false;
    }
    if (const char* reason = CheckChunk(chunk, size)) {
        KIV_Memory::Global().Free(chunk);
        KIV_DebugPrint("UIManager::LoadLevelData: chunk refused: %s\n", reason);
        // The level goes on without its interface (no HUD, no menu pages): said like every refusal.
        BIG_RefuseChunk(source.loader, reason);
        return false;
    }
    // From here the manager owns the block, and FreeLevelData releases it. On the failure paths
    // above it was freed before any member pointed to it.
    m_chunk = chunk;
    m_chunkSize = size;
    return true;
}

// Returns null when the chunk is sound, otherwise the reason for refusing it. The layout is a
// header, then the names of pages, references, templates and text keys in fixed-size fields, then
// page objects, widgets, texts, subtitle tracks and, up to the end, cues. CreateWidgets and
// CreateTextWidgets index the name lists directly, so a new index field in a record needs its
// check here.
const char* UIManager::CheckChunk(const uint8_t* data, uint32_t size) {
    if (size < 4 * kHeaderWords) return "the payload is shorter than its header";
    uint32_t c[8];
    for (int i = 0; i < 8; ++i) c[i] = KIV_GetU32(data + 4 * i);
    const uint32_t pages = c[0], references = c[1], templates = c[2], keys = c[3], pageObjects = c[4],
                   widgets = c[5], texts = c[6], tracks = c[7];
    // The offsets are summed in 64 bits so that large counts cannot wrap. For example, 134217728
    // widgets of 32 bytes make 4294967296, which would become 0 in 32 bits and pass the size test
    // below.
    const uint64_t names = uint64_t(pages) + references + templates + keys;
    const uint64_t pageObjectsAt = 4 * kHeaderWords + names * kNameBytes;
    const uint64_t widgetsAt = pageObjectsAt + uint64_t(pageObjects) * 4;
    const uint64_t textsAt = widgetsAt + uint64_t(widgets) * kWidgetWords * 4;
    const uint64_t tracksAt = textsAt + uint64_t(texts) * kTextWords * 4;
    const uint64_t cuesAt = tracksAt + uint64_t(tracks) * kTrackBytes;
    if (cuesAt > size) return "the eight counts do not fit the payload";
    // The cues have no count of their own in the header; they fill what is left. With 40 bytes
    // left there are 2 cues, and the last 8 bytes are ignored.
    const uint32_t cueCount = uint32_t((size - cuesAt) / kCueBytes);
    // A page object must name a real page, since the page's name is also its template; -1 is
    // refused here.
    for (uint32_t i = 0; i < pageObjects; ++i)
        if (!ValidIndex(Word(data + pageObjectsAt, i), pages, false)) return "a page object names no page";
    // Only the template is required. A widget may have -1 for its page or its reference point,
    // meaning that it has none.
    for (uint32_t i = 0; i < widgets; ++i) {
        const uint8_t* r = data + widgetsAt + uint64_t(i) * kWidgetWords * 4;
        if (!ValidIndex(Word(r, 0), templates, false)) return "a widget names no template";
        if (!ValidIndex(Word(r, 1), pages, true)) return "a widget names no page";
        if (!ValidIndex(Word(r, 2), references, true)) return "a widget names no reference point";
    }
    for (uint32_t i = 0; i < texts; ++i) {
        const uint8_t* r = data + textsAt + uint64_t(i) * kTextWords * 4;
        if (!ValidIndex(Word(r, 0), keys, false)) return "a text names no text key";
        if (!ValidIndex(Word(r, 1), pages, true)) return "a text names no page";
        if (!ValidIndex(Word(r, 2), references, true)) return "a text names no reference point";
    }
    for (uint32_t i = 0; i < tracks; ++i) {
        const uint8_t* r = data + tracksAt + uint64_t(i) * kTrackBytes;
        const uint32_t count = KIV_GetU32(r + kNameBytes), first = KIV_GetU32(r + kNameBytes + 4);
        // Added in 64 bits: a first cue of 4294967295 and a count of 1 would wrap to 0 in 32 bits
        // and look valid. A track without cues passes as long as its first index is not beyond the
        // cue count.
        if (uint64_t(first) + count > cueCount) return "a subtitle track's cues lie outside the cue array";
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* cue = data + cuesAt + uint64_t(first + k) * kCueBytes;
            // The two key indices are read as unsigned, so a stored -1 becomes a huge number and
            // is refused like any other index past the end.
            if (KIV_GetU32(cue + 8) >= keys || KIV_GetU32(cue + 12) >= keys)
                return "a subtitle cue names no text key";
        }
    }
    // Stored only after every check has passed; on a refusal it keeps the zero that FreeLevelData
    // gave it.
    m_cueCount = cueCount;
    return nullptr;
}

// The name lists hold copies, so names remain usable after the chunk is gone until FreeNameLists
// runs.
void UIManager::FreeLevelData() {
    KIV_Memory::Global().Free(m_chunk);
    m_chunk = nullptr;
    m_chunkSize = 0;
    m_cueCount = 0;
}

// --- Set-up ----------------------------------------------------------------------------------------

void UIManager::BuildNameLists() {
    // Each list is a single block: the pointers first, then the copied names they point to. With 3
    // names and 8-byte pointers the names begin at byte 24, and name 2 begins at 24 + 2 *
    // kNameCopy. Without a chunk the counts are zero and four empty lists are made.
    FreeNameLists();
    uint32_t c[4] = {};
    if (m_chunk != nullptr)
        for (int i = 0; i < 4; ++i) c[i] = KIV_GetU32(m_chunk + 4 * i);
    static const char* const kTags[4] = {"plnames list", "refnames list", "objnames list", "txtnames list"};
    // This order must match the order of the names in the chunk, because the read pointer runs on
    // from one list to the next and is never set back.
    const char*** lists[4] = {&m_pageNames, &m_referenceNames, &m_templateNames, &m_textKeys};
    // Null only without a chunk; the counts are then all zero and the copying loop never reads
    // through it.
    const uint8_t* name = m_chunk != nullptr ? m_chunk + 4 * kHeaderWords : nullptr;
    for (int l = 0; l < 4; ++l) {
        const size_t bytes = size_t(c[l]) * (sizeof(char*) + kNameCopy);
        auto* block = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(3, bytes == 0 ? 1 : bytes, 3, kTags[l]));
        auto** pointers = reinterpret_cast<const char**>(block);
        char* copies = reinterpret_cast<char*>(block + size_t(c[l]) * sizeof(char*));
        for (uint32_t i = 0; i < c[l]; ++i, name += kNameBytes) {
            char* copy = copies + size_t(i) * kNameCopy;
            std::memcpy(copy, name, kNameBytes);
            // A name as long as its field is stored without a terminator, so the copy adds one.
            copy[kNameBytes] = 0;
            pointers[i] = copy;
        }
        *lists[l] = pointers;
    }
    m_pageCount = int32_t(c[0]);
    m_referenceCount = int32_t(c[1]);
    m_templateCount = int32_t(c[2]);
    m_textKeyCount = int32_t(c[3]);
}

// One Free for each list releases the pointers and the texts together. Pointers handed out earlier
// by GetPageName, GetReferenceName or GetTextKey end with it.
void UIManager::FreeNameLists() {
    for (const char*** list : {&m_pageNames, &m_referenceNames, &m_templateNames, &m_textKeys}) {
        KIV_Memory::Global().Free(const_cast<char**>(*list));
        *list = nullptr;
    }
    m_pageCount = m_referenceCount = m_templateCount = m_textKeyCount = 0;
}

// Each record is a single word, a page index. The object system must exist, which SetupLevel tests
// before calling.
void UIManager::CreatePageObjects(const uint8_t* records, uint32_t count) {
    ObjectSystem* objects = Objects();
    for (uint32_t i = 0; i < count; ++i) {
        const char* page = GetPageName(Word(records, i));
        // A page needs no object of its own; one without a template of the same name is passed
        // over.
        if (page == nullptr || objects->FindTemplate(page) == nullptr) continue;
        Object* object =
            CreateObject(nullptr, page, objects, nullptr, kRunTimeSpawn, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 1);
        if (object == nullptr) continue;
        // Its points lie on the virtual screen: it is neither drawn nor simulated in the world.
        object->DropBody();
        object->SetVisible(false);
        // Joining this list is what lets FindPageObject find the object by its page name.
        object->AddToList(objects->GetList(OBJLIST_PAGE_OBJECTS));
    }
}

// The record's words are template, page, reference point, id and four neighbours, in that order.
void UIManager::CreateWidgets(const uint8_t* records, uint32_t count) {
    ObjectSystem* objects = Objects();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + size_t(i) * kWidgetWords * 4;
        // Not tested here: CheckChunk has already refused a chunk whose template index is out of
        // range.
        const char* name = m_templateNames[Word(r, 0)];
        const ObjectTemplate* objectTemplate = objects->FindTemplate(name);
        if (objectTemplate == nullptr) continue;  // the next record is read where it stands
        char behaviour[32];
        // The kind is chosen in three steps: the template's own behavior string wins, then a name
        // in kHudNames serves as its own kind, and the rest become plain "ui". So without a
        // behavior string ui_compass is made as ui_compass, and ui_weapon_bkd as ui.
        const char* type = "ui";
        if (ObjectSystem::GetTemplateString(objectTemplate, "behavior", behaviour))
            type = behaviour;
        else if (InList(name, kHudNames, sizeof(kHudNames) / sizeof(kHudNames[0])))
            type = name;
        Object* made =
            CreateObject(type, name, objects, nullptr, kRunTimeSpawn, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 1);
        auto* widget = dynamic_cast<UIWidget*>(made);
        if (widget == nullptr) continue;
        widget->SetPageIndex(Word(r, 1));
        widget->SetReferenceIndex(Word(r, 2));
        widget->SetId(Word(r, 3));
        widget->SetNeighbours(Word(r, 4), Word(r, 5), Word(r, 6), Word(r, 7));
    }
}

// The words are key, page, reference point, scale as a float, colour, id and four neighbours. All
// texts share the ui_text template, so the key is what tells them apart.
void UIManager::CreateTextWidgets(const uint8_t* records, uint32_t count) {
    ObjectSystem* objects = Objects();
    if (objects->FindTemplate("ui_text") == nullptr) return;  // every text record is passed over
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + size_t(i) * kTextWords * 4;
        const char* key = m_textKeys[Word(r, 0)];
        // A special key doubles as the object type; an ordinary key passes null, which leaves the
        // type open.
        const char* type =
            InList(key, kSpecialTextKeys, sizeof(kSpecialTextKeys) / sizeof(kSpecialTextKeys[0])) ? key : nullptr;
        Object* made = CreateObject(type, "ui_text", objects, nullptr, kRunTimeSpawn, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 1);
        auto* widget = dynamic_cast<UITextWidget*>(made);
        if (widget == nullptr) continue;
        widget->SetPageIndex(Word(r, 1));
        widget->SetReferenceIndex(Word(r, 2));
        widget->SetAnchor(0.5f, 0.5f, 0.5f, 0.5f);
        widget->SetScale(FloatWord(r, 3));
        widget->SetTextKey(key, true);
        // Byte 16 is word 4, read as unsigned because a colour uses all 32 bits.
        widget->SetColour(KIV_GetU32(r + 16));
        widget->SetId(Word(r, 5));
        widget->SetNeighbours(Word(r, 6), Word(r, 7), Word(r, 8), Word(r, 9));
    }
}

// Runs after the level data is loaded, and its order matters: names come first because the records
// refer to them, binding waits until all objects are made, and the HUD look-up comes last because
// it searches the finished widgets. Without a chunk it still builds empty lists and clears the
// subtitle tracks.
void UIManager::SetupLevel() {
    // Without an object system (tools) only the names and subtitles are set up.
    ObjectSystem* objects = Objects();
    // A missing crosshair template only prints a message; the set-up goes on with whatever the
    // level has.
    if (objects != nullptr && objects->FindTemplate("ui_crosshair") == nullptr)
        KIV_DebugPrint("Error: This level is missing the UI.\nPlease add the object reference xx_ui_includes "
                       "ui_include to the level definition\n");
    BuildNameLists();
    uint32_t c[8] = {};
    if (m_chunk != nullptr)
        for (int i = 0; i < 8; ++i) c[i] = KIV_GetU32(m_chunk + 4 * i);
    // Points just past the four groups of names, at the page object records.
    const uint8_t* at = m_chunk != nullptr
                            ? m_chunk + 4 * kHeaderWords + (size_t(c[0]) + c[1] + c[2] + c[3]) * kNameBytes
                            : nullptr;
    if (at != nullptr && objects != nullptr) {
        CreatePageObjects(at, c[4]);
        CreateWidgets(at + size_t(c[4]) * 4, c[5]);
        CreateTextWidgets(at + size_t(c[4]) * 4 + size_t(c[5]) * kWidgetWords * 4, c[6]);
    }
    // Moves on even when no objects were made, since the subtitles are bound without an object
    // system too.
    if (at != nullptr) at += size_t(c[4]) * 4 + size_t(c[5]) * kWidgetWords * 4 + size_t(c[6]) * kTextWords * 4;
    // A count above zero means that a chunk is present, so the pointer cannot be null in this
    // branch. The casts require the stored structures to match the 40-byte and 16-byte records
    // that CheckChunk measured.
    if (c[7] > 0) {
        const auto* tracks = reinterpret_cast<const StoredSubtitleTrack*>(at);
        const auto* cues = reinterpret_cast<const StoredSubtitleCue*>(at + size_t(c[7]) * kTrackBytes);
        if (!BindSubtitleTracks(c[7], tracks, m_cueCount, cues, m_textKeys, uint32_t(m_textKeyCount)))
            KIV_DebugPrint("UIManager: the subtitle tracks cannot be bound\n");
    } else {
        // Drops tracks bound earlier, so a level without subtitles does not keep the ones from
        // before.
        ClearSubtitleTracks();
    }
    if (objects == nullptr) return;
    ForEachWidget(Widgets(), [](UIWidget* widget) {
        widget->BindToPage();
        return false;
    });
    // Hiding comes before showing, so of the widgets that belong to a page only those of the HUD
    // page start visible. Widgets without a page keep the state they were made with.
    HideAllPages();
    ShowPage(kHudPage, true, false);
    FindHudWidgets();
}

// Looks the widgets up once so that UpdateHud need not search the list each frame. An entry stays
// null when its weapon has no HUD text or no widget uses that template.
void UIManager::FindHudWidgets() {
    const GameWeapon* weapons = g_game != nullptr ? g_game->m_globalWeapons : nullptr;
    for (int i = 0; i < kWeaponSlots; ++i)
        m_weaponSlots[i] = weapons != nullptr && weapons[i].hudText[0] != 0 ? FindWidget(nullptr, weapons[i].hudText)
                                                                            : nullptr;
    m_weaponBackground = FindWidget(nullptr, "ui_weapon_bkd");
    // Special slot i takes its name from weapon entry 6 + i, and UpdateHud shows it for kind
    // WEAPON_FIRST_SPECIAL + i. The two offsets have to stay in step, or a slot would show the
    // wrong weapon.
    for (int i = 0; i < kSpecialSlots; ++i)
        m_specialSlots[i] = weapons != nullptr && weapons[6 + i].hudText[0] != 0
                                ? FindWidget(nullptr, weapons[6 + i].hudText)
                                : nullptr;
    m_ammoInfinity = FindWidget(nullptr, "ui_ammo_infinity");
    if (m_ammoInfinity != nullptr) {
        // Works on a copy of the transform and hands it back through Place. The shift is added to
        // the widget's present x, not set as an absolute position.
        KIV_Matrix at = *m_ammoInfinity->GetTransformRef();
        at.m[3] += kInfinityShift;
        at.flags |= KIV_MATRIX_TRANSLATION;
        m_ammoInfinity->Place(at);
    }
    m_cursor = FindWidget(nullptr, "ui_mouse_cursor");
    if (m_cursor != nullptr) {
        // With this flag cleared, SetCursorPosition places the cursor in screen fractions.
        m_cursor->m_widgetFlags &= ~UI_WIDGET_SCALE_AFTER;
        // The cursor's page visibility is switched off because Render draws it separately, last,
        // when m_showCursor is set.
        m_cursor->m_visibility &= ~1u;
    }
    for (int i = 0; i < kSelectArrows; ++i) m_selectArrows[i] = FindWidget(nullptr, kSelectArrowNames[i]);
    for (const char* name : kNoAspectWidgets)
        if (UIWidget* widget = FindWidget(nullptr, name)) widget->m_widgetFlags |= UI_WIDGET_NO_ASPECT;
}

// Forgets the widgets without deleting them, since the object system owns them. The level chunk is
// kept, so SetupLevel can build everything again without another load.
void UIManager::Reset() {
    for (UIWidget*& marker : m_lockMarkers) marker = nullptr;
    for (UIWidget*& slot : m_weaponSlots) slot = nullptr;
    for (UIWidget*& slot : m_specialSlots) slot = nullptr;
    for (UIWidget*& arrow : m_selectArrows) arrow = nullptr;
    m_weaponBackground = m_cursor = m_ammoInfinity = m_linkedHudWidget = nullptr;
    m_showCursor = false;
    FreeNameLists();
    if (m_overlays != nullptr) m_overlays->RemoveAll();
}

// --- Look-ups -----------------------------------------------------------------------------------------

const char* UIManager::GetPageName(int32_t index) const {
    // The -1 that records use for none gives null here, so a stored index can be passed in
    // untested.
    return index >= 0 && index < m_pageCount ? m_pageNames[index] : nullptr;
}

const char* UIManager::GetReferenceName(int32_t index) const {
    return index >= 0 && index < m_referenceCount ? m_referenceNames[index] : nullptr;
}

const char* UIManager::GetTextKey(int32_t index) const {
    return index >= 0 && index < m_textKeyCount ? m_textKeys[index] : nullptr;
}

// Ignores case and returns the first match. A null or unknown name gives -1, the same value a
// record uses for no page.
int32_t UIManager::GetPageIndex(const char* name) const {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < m_pageCount; ++i)
        if (strcasecmp(name, m_pageNames[i]) == 0) return i;
    return -1;
}

int32_t UIManager::GetReferenceIndex(const char* name) const {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < m_referenceCount; ++i)
        if (strcasecmp(name, m_referenceNames[i]) == 0) return i;
    return -1;
}

// Counts hidden widgets as well as shown ones.
uint32_t UIManager::GetWidgetCount() {
    uint32_t n = 0;
    ForEachWidget(Widgets(), [&](UIWidget*) {
        ++n;
        return false;
    });
    return n;
}

// Returns the first match in list order; a null reference accepts any. Text widgets are left out
// because they all come from one template, so FindTextWidget searches them by key instead.
UIWidget* UIManager::FindWidget(const char* reference, const char* templateName) {
    if (templateName == nullptr) return nullptr;
    UIWidget* found = nullptr;
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        if (widget->IsTextWidget() || strcasecmp(widget->GetTemplateName(), templateName) != 0) return false;
        if (reference != nullptr) {
            const char* own = GetReferenceName(widget->GetReferenceIndex());
            // When a reference point is asked for, a widget that has none cannot match.
            if (own == nullptr || strcasecmp(own, reference) != 0) return false;
        }
        found = widget;
        return true;
    });
    return found;
}

UITextWidget* UIManager::FindTextWidget(const char* key) {
    if (key == nullptr) return nullptr;
    UITextWidget* found = nullptr;
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        auto* text = dynamic_cast<UITextWidget*>(widget);
        if (text == nullptr || strcasecmp(text->GetTextKey(), key) != 0) return false;
        found = text;
        return true;
    });
    return found;
}

UIWidget* UIManager::FindWidgetById(int32_t pageIndex, int32_t id) {
    if (id == -1) return nullptr;
    // An index outside the page list means any page. A search by -1 therefore covers all widgets,
    // not just those without a page.
    const bool anyPage = pageIndex < 0 || pageIndex >= m_pageCount;
    UIWidget* found = nullptr;
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        if (widget->GetId() != id || (!anyPage && widget->GetPageIndex() != pageIndex)) return false;
        found = widget;
        return true;
    });
    return found;
}

UIWidget* UIManager::FindWidgetById(const char* page, int32_t id) {
    const int32_t index = GetPageIndex(page);
    // An unknown page name widens the search to all pages: with 5 pages the index passed is 5,
    // which the other overload takes as any page.
    return FindWidgetById(index >= 0 ? index : m_pageCount, id);
}

// Considers widgets with the text type flag that are drawn in the present pause state. When
// several lie under the point, the first in list order is returned.
UIWidget* UIManager::FindMenuWidgetAt(float x, float y) {
    const bool paused = g_game != nullptr && g_game->IsPaused();
    UIWidget* found = nullptr;
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        // Selectable by its command code; a skipped or disabled widget (a cheat's
        // description) is still found, for whoever reads the pointer over it.
        if ((widget->GetTypeFlags() & UI_TYPE_TEXT) == 0 || !widget->IsDrawn(paused) ||
            (widget->m_widgetFlags & UI_WIDGET_SELECTABLE) == 0 || !widget->HitTest(x, y))
            return false;
        found = widget;
        return true;
    });
    return found;
}

// The counterpart of FindMenuWidgetAt for widgets without the text type flag; these need not be
// selectable.
UIWidget* UIManager::FindHudWidgetAt(float x, float y) {
    const bool paused = g_game != nullptr && g_game->IsPaused();
    UIWidget* found = nullptr;
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        if ((widget->GetTypeFlags() & UI_TYPE_TEXT) != 0 || !widget->IsDrawn(paused) || !widget->HitTest(x, y))
            return false;
        found = widget;
        return true;
    });
    return found;
}

// The objects made by CreatePageObjects use the page name as their template name, so comparing
// template names is enough.
Object* UIManager::FindPageObject(const char* page) {
    ObjectSystem* objects = Objects();
    KIV_List* list = objects != nullptr ? objects->GetList(OBJLIST_PAGE_OBJECTS) : nullptr;
    if (page == nullptr || list == nullptr) return nullptr;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr; value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (strcasecmp(object->GetTemplateName(), page) == 0) {
            KIV_ListIterator::Stop(&it);
            return object;
        }
    }
    return nullptr;
}

// --- Pages ---------------------------------------------------------------------------------------------

void UIManager::ShowPage(const char* page, bool show, bool markShown) {
    // An unknown page changes nothing. Only bit 0 of the visibility is touched, so states saved
    // above it by PushVisibility survive. The shown flag is set on request whether the page is
    // being shown or hidden.
    const int32_t index = GetPageIndex(page);
    if (index < 0) return;
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        if (widget->GetPageIndex() != index) return false;
        if (show)
            widget->m_visibility |= 1u;
        else
            widget->m_visibility &= ~1u;
        if (markShown) widget->m_widgetFlags |= UI_WIDGET_SHOWN;
        return false;
    });
}

void UIManager::HideAllPages() {
    ForEachWidget(Widgets(), [](UIWidget* widget) {
        // Widgets that belong to no page are left as they are.
        if (widget->GetPageIndex() != -1) widget->m_visibility &= ~1u;
        return false;
    });
}

// The visibility word is a small stack with the current state in bit 0. For a visible widget with
// value 1, a push gives 3 when the state is kept and 2 when it is hidden; a pop returns either to
// 1. It holds 32 states, so a 32nd nested push loses the oldest.
void UIManager::PushVisibility(bool keep) {
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        const uint32_t v = widget->m_visibility;
        widget->m_visibility = (v << 1) | (keep ? (v & 1u) : 0u);
        return false;
    });
}

// Must pair with an earlier push. Popping a widget whose value is 1, with nothing saved above it,
// leaves 0 and hides it.
void UIManager::PopVisibility() {
    ForEachWidget(Widgets(), [](UIWidget* widget) {
        widget->m_visibility >>= 1;
        return false;
    });
}

void UIManager::SetCursorPosition(const float* position) {
    if (m_cursor == nullptr || position == nullptr) return;
    KIV_Matrix at = *m_cursor->GetTransformRef();
    // The cursor takes the screen scale before its own transform (its
    // arrow keeps its size wherever it stands), so its place is in screen
    // fractions; a widget scaled after its transform is placed in virtual
    // pixels.
    const bool pixels = (m_cursor->m_widgetFlags & UI_WIDGET_SCALE_AFTER) != 0;
    // The input is a fraction of the screen: 0.5 stays 0.5 for a cursor scaled first, and becomes
    // half of UI_VIRTUAL_WIDTH for one placed in pixels. The depth in the third value is never
    // scaled.
    at.m[3] = position[0] * (pixels ? float(UI_VIRTUAL_WIDTH) : 1.0f);
    at.m[7] = position[1] * (pixels ? float(UI_VIRTUAL_HEIGHT) : 1.0f);
    at.m[11] = position[2];
    at.flags |= KIV_MATRIX_TRANSLATION;
    m_cursor->Place(at);
}

// --- HUD -------------------------------------------------------------------------------------------------

void UIManager::GetLockMarkers(UIWidget** out) const {
    // The caller's array needs room for kLockMarkers pointers; unused places come back as null.
    if (out == nullptr) return;
    for (int i = 0; i < kLockMarkers; ++i) out[i] = m_lockMarkers[i];
}

// Takes the first empty place. When all are filled the widget is not recorded, and nothing tells
// the caller.
void UIManager::AddLockMarker(UIWidget* widget) {
    for (UIWidget*& slot : m_lockMarkers) {
        if (slot == nullptr) {
            slot = widget;
            return;
        }
    }
}

void UIManager::DrawLinkedHudWidget(const char16_t* text, const float*, bool big) {
    UIWidget* widget = m_linkedHudWidget;
    GFX_Device* device = g_game != nullptr ? g_game->GetDevice() : nullptr;
    if (widget == nullptr) return;
    widget->m_widgetFlags |= UI_WIDGET_SHOWN;
    // Without a device or a text the height stays zero, which puts the animation at its start.
    float width = 0.0f, height = 0.0f;
    if (device != nullptr && text != nullptr)
        device->MeasureText(&width, &height, text, 1.0f, 1.0f, false, 0, big ? uint32_t(GFX_TEXT_SHORT) : 0u);
    // The background's animation grows it with the text.
    const AnimInfo* channel = widget->GetAnimInfo(4);
    // Text a quarter as high as the virtual screen gives 0.25; anything taller than the screen is
    // held at 1, the end of the range.
    const float fraction = std::fmin(1.0f, height / float(UI_VIRTUAL_HEIGHT));
    Object::SetAnimChannel(0, 528, widget, channel != nullptr ? channel->curAnimType : -1, fraction, nullptr, 0.0f);
}

void UIManager::SetHudValue(const char* templateName, float value) {
    // A missing widget, or one that is not a meter, makes the cast give null and the value is
    // dropped.
    if (auto* bar = dynamic_cast<UIMeterWidget*>(FindWidget(nullptr, templateName))) bar->SetValue(value);
}

// Queues a widget for the next Render, which draws the queue in the order of adding and empties
// it. To stay on screen it has to be added again each frame. A widget already queued is ignored,
// so it is not drawn twice.
void UIManager::AddOverlay(UIWidget* widget) {
    if (widget == nullptr || m_overlays == nullptr || m_overlays->Contains(widget) != nullptr) return;
    m_overlays->AddTail(widget);
}

uint32_t UIManager::GetOverlayCount() {
    return m_overlays != nullptr ? m_overlays->GetCount() : 0;
}

// --- Frame -----------------------------------------------------------------------------------------------

bool UIManager::UpdatePauseInput() {
    Game* game = g_game;
    // Returns true on every path, so the result does not tell whether the game was paused or
    // resumed.
    if (game == nullptr) return true;
    // 1: after a restore, posed objects take their pose again.
    if (game->m_poseRefresh != 0 && game->m_objects != nullptr) {
        game->m_objects->ForEachObject([](Object* object) {
            // Objects without animation have no pose to restore. For the others a step of zero
            // seconds rebuilds the pose without moving the animation on, and a running ragdoll is
            // then started again from that pose.
            if (object->GetAnimInstance() == nullptr) return;
            object->SelectLod();
            Object::UpdateAnimation(object, 0.0f, true);
            if (object->IsRagdollSimulating())
                object->SetRagdollSimulation(true, false, false, object->GetCollisionLayer(nullptr));
        });
    }
    if (game->m_control == nullptr) return true;
    // An active menu handles its own input; going on would let its select or cancel press resume
    // the game underneath it.
    if (game->m_menus != nullptr && game->m_menus->IsActive()) return true;
    ControlSystem* control = game->m_control;
    if (!game->IsPaused()) {
        if (control->WasActionPressed(true, CONTROL_ACTION_PAUSE, kThreshold) && game->m_menus != nullptr)
            game->m_menus->OpenMenu("PauseMenu", nullptr);
        return true;
    }
    // Reached when the game is paused without an active menu, where any one of the three actions
    // resumes it.
    for (int action : kResumeActions) {
        if (control->WasActionPressed(true, action, kThreshold)) {
            // All three are suppressed, not just the one pressed, so that the press that resumes
            // the game does not also act in play, for instance as a shot.
            for (int a : kResumeActions) control->SuppressAction(a);
            game->Pause(false, true);
            break;
        }
    }
    return true;
}

// Sets the visibility of the cached widgets anew on each call, so a weapon change or a loss of the
// player needs no message to the HUD.
void UIManager::UpdateHud() {
    // 1: the pulse of highlighted texts.
    m_pulseScale = 1.0f + std::fabs(kPulseAmount * std::sin(m_pulseAngle));
    // The absolute sine swells the scale from 1.0 to 1.15 and back once every pi radians, about
    // 0.63 seconds at 5 radians per second. The loop below keeps the angle from growing without
    // limit: 3.2 becomes about -3.08, where the sine is the same.
    m_pulseAngle += kPulseRate * g_kivClock.dt;
    while (m_pulseAngle > kPi) m_pulseAngle -= 2.0f * kPi;
    Game* game = g_game;
    auto* player = game != nullptr ? dynamic_cast<PlayerObject*>(game->m_player) : nullptr;
    const bool hud = player != nullptr && game->m_hudOff == 0;
    if (!hud) {
        // Without a player, or with the HUD off, each slot is hidden explicitly, as it may still
        // be shown from the frame before.
        for (UIWidget* slot : m_weaponSlots) SetWidgetShown(slot, false);
        for (UIWidget* slot : m_specialSlots) SetWidgetShown(slot, false);
        SetWidgetShown(m_weaponBackground, false);
        SetWidgetShown(m_ammoInfinity, false);
    } else {
        // 3: the slot of the weapon in hand and of the special weapon chosen.
        const WeaponBag& bag = player->m_weaponBag;
        const int32_t kind = bag.GetCurrentWeaponKind();
        // A kind outside the slot range matches none of them, so every weapon slot is hidden.
        for (int i = 0; i < kWeaponSlots; ++i) SetWidgetShown(m_weaponSlots[i], i == kind);
        SetWidgetShown(m_weaponBackground, true);
        SetWidgetShown(m_ammoInfinity, kind == kInfiniteAmmoKind);
        const int32_t special = bag.GetCurrentSpecialKind();
        for (int i = 0; i < kSpecialSlots; ++i) SetWidgetShown(m_specialSlots[i], special == WEAPON_FIRST_SPECIAL + i);
        // The last special slot is taken to be the one for WEAPON_LAST_SPECIAL, so the number of
        // slots must match the range of special kinds.
        UIWidget* stickySlot = m_specialSlots[kSpecialSlots - 1];
        if (special == WEAPON_LAST_SPECIAL && stickySlot != nullptr) {
            // The sticky bomb's slot animates while a target would take the bomb.
            const TargetRecord* sticky = game->m_targeting != nullptr ? game->m_targeting->GetStickyTarget() : nullptr;
            const AnimInfo* channel = stickySlot->GetAnimInfo(4);
            // The channel keeps its current animation type, or gets -1 when it has none. Only the
            // speed record changes with the target.
            Object::SetAnimChannel(0, kRestartFlags, stickySlot, channel != nullptr ? channel->curAnimType : -1, 0.0f,
                                   sticky != nullptr && sticky->object != nullptr ? &kRunning : &kStill, 0.0f);
        }
    }
    // 4: the select arrows show which way another weapon can be chosen.
    ControlSystem* control = game != nullptr ? game->m_control : nullptr;
    // While the game is paused the weapon slots above stay up to date, but no weapon can be
    // chosen, so the arrows go.
    if (!hud || game->IsPaused() || control == nullptr) {
        for (UIWidget* arrow : m_selectArrows) SetWidgetShown(arrow, false);
        return;
    }
    const WeaponBag& bag = player->m_weaponBag;
    // A choice needs at least two: with a single weapon there is nothing to switch to and its
    // arrows stay hidden.
    const bool specials = bag.CountSpecialWeapons() >= 2, weapons = bag.CountWeapons() >= 2;
    auto held = [&](int action) { return control->IsActionDown(true, action, kThreshold); };
    // The first four arrows light up only while their action is held. The last four show whenever
    // there is a choice, so a held direction has both of its arrows shown.
    SetWidgetShown(m_selectArrows[0], specials && held(CONTROL_INC_SPECIAL));
    SetWidgetShown(m_selectArrows[1], specials && held(CONTROL_DEC_SPECIAL));
    SetWidgetShown(m_selectArrows[2], weapons && held(CONTROL_DEC_WEAPON));
    SetWidgetShown(m_selectArrows[3], weapons && held(CONTROL_INC_WEAPON));
    SetWidgetShown(m_selectArrows[4], specials);
    SetWidgetShown(m_selectArrows[5], specials);
    SetWidgetShown(m_selectArrows[6], weapons);
    SetWidgetShown(m_selectArrows[7], weapons);
}

// Converts an object placed in virtual pixels to screen fractions: an x of half UI_VIRTUAL_WIDTH
// becomes 0.5. The result goes into a local matrix, so the object's own transform is unchanged.
void UIManager::DrawHudObject(Object* object) {
    RenderSystem* render = g_game != nullptr ? g_game->m_render : nullptr;
    if (render == nullptr || object == nullptr) return;
    const float s[3] = {1.0f / float(UI_VIRTUAL_WIDTH), 1.0f / float(UI_VIRTUAL_HEIGHT),
                        1.0f / float(UI_VIRTUAL_HEIGHT)};
    KIV_Matrix scale, world;
    KIV_Matrix::SetScale(scale, s);
    KIV_Matrix::Multiply(*object->GetRootScaledTransformRef(), world, scale);
    render->DrawObjectWithWorld(object, world);
}

void UIManager::Render() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    // Without a device nothing is drawn, and queued overlays stay in the list until a later call
    // that has one.
    if (device == nullptr) return;
    RenderSystem* render = game->m_render;
    // 1: the shop's page draws its backdrop first, under the widgets.
    if (game->IsPubScreenOpen() && game->m_menus != nullptr) game->m_menus->RenderTopPage();
    // Two sets of matrices are kept: the caller's, put back at the end, and the 2D set, put back
    // between draws. Both hold world, view and projection in that order.
    KIV_Matrix saved[3], screen[3];
    GFX_GetMatrices(device, saved);
    GFX_Set2DTransforms(device);
    GFX_GetMatrices(device, screen);
    auto restoreScreen = [&] {
        device->SetWorld(screen[0]);
        device->SetView(screen[1]);
        device->SetProjection(screen[2]);
    };
    ObjectSystem* objects = game->m_objects;
    KIV_List* overlayObjects = objects != nullptr ? objects->GetList(OBJLIST_HUD_OVERLAY) : nullptr;
    if (overlayObjects != nullptr) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(overlayObjects, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it))
            DrawHudObject(static_cast<Object*>(value));
        // DrawHudObject draws with a world matrix of its own, so the 2D set must return before the
        // widgets are drawn.
        restoreScreen();
    }
    const bool paused = game->IsPaused();
    // Undoes what a draw leaves behind, so that the next widget starts from the same state:
    // texture stages after a fading widget, and the 2D matrices after any widget that is not text.
    auto afterDraw = [&](UIWidget* widget) {
        if (widget->HasFadeFlag() && render != nullptr) render->ResetTextureStages();
        if (!widget->IsTextWidget()) restoreScreen();
    };
    ForEachWidget(Widgets(), [&](UIWidget* widget) {
        if (!widget->IsDrawn(paused)) return false;
        widget->Render();
        afterDraw(widget);
        return false;
    });
    if (m_overlays != nullptr) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(m_overlays, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            // This list was filled with UIWidget pointers by AddOverlay, so the value is cast
            // straight back to that type, unlike the entries of the object lists.
            auto* widget = static_cast<UIWidget*>(value);
            widget->Draw();
            afterDraw(widget);
            // Removed as soon as it is drawn, during the walk itself, so an overlay lasts for one
            // frame. The loop relies on the iterator allowing the current entry to be taken out.
            m_overlays->Remove(widget);
        }
    }
    // Drawn after everything else so that the cursor lies on top of pages and overlays.
    if (m_showCursor && m_cursor != nullptr) m_cursor->Draw();
    // Hands the device back with the matrices it had on entry, so whatever is drawn afterwards is
    // not left in the 2D projection.
    device->SetWorld(saved[0]);
    device->SetView(saved[1]);
    device->SetProjection(saved[2]);
}
