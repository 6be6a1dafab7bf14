// UIManager: turns a level's user-interface chunk into widgets and looks after
// them while the level runs.
//
// UI chunk 0x00B0D1E5 (little-endian u32 unless stated, offsets in the payload):
//
//   0   P page names, R reference-point names, O widget template names, T text
//       keys, PO page-object records, W widget records, X text records, S
//       subtitle tracks; a reserved word at 32
//   36  P + R + O + T names of 32 bytes (zero-padded; 32 characters need no terminator)
//   then PO page-object records: page index
//   then W widget records of 8 words: template, page, reference, id, left, right, up, down
//   then X text records of 10 words: text key, page, reference, scale (float),
//       colour (ARGB), id, left, right, up, down
//   then S subtitle tracks (char[32] movie name, cue count, first cue) and the
//       cue array of the rest of the payload (float start, float end, speaker, text)
//
// Page -1 puts a widget on every page, reference -1 gives it no reference
// point, a neighbour id of -1 is no neighbour. Before the chunk is kept every
// count must fit the payload, every template, page, reference and text-key
// index must name an entry of its list (-1 only where it means none), every
// track's cues must lie inside the cue array and every cue's speaker and text
// must be text keys; a chunk that fails is refused whole (a warning, and the
// level has no interface). Names are read within their 32 bytes.
//
// SetupLevel builds the level's page objects and widgets through the
// factory, binds the subtitle tracks, places every widget on its page and
// shows the HUD page "pui_main". Each frame UpdatePauseInput handles the
// pause and resume keys, UpdateHud the pulse of highlighted texts and the
// weapon-slot part of the HUD, and Render draws the HUD pass.
#pragma once
#include <cstdint>

class KIV_List;
class Object;
class UIWidget;
class UITextWidget;
struct BIG_Loader;
struct BIG_ChunkSource;

class UIManager {
  public:
    static constexpr uint32_t kChunkTag = 0x00B0D1E5u;
    static constexpr int kHeaderWords = 9;
    static constexpr int kNameBytes = 32;
    static constexpr int kLockMarkers = 4;
    static constexpr int kWeaponSlots = 6;
    static constexpr int kSpecialSlots = 5;
    static constexpr int kSelectArrows = 8;
    static constexpr const char* kHudPage = "pui_main";

    UIManager();
    ~UIManager();
    UIManager(const UIManager&) = delete;
    UIManager& operator=(const UIManager&) = delete;

    // --- Level data ---------------------------------------------------------------------
    // The level loader's reader (the manager is the owner argument).
    static void ReadUserInterfaceChunk(BIG_Loader* loader, uint32_t size, void* ui);
    void LoadLevelData(BIG_Loader* loader, uint32_t size);
    // The same on a payload in memory (copied); false when refused.
    bool LoadLevelDataFromMemory(const void* payload, uint32_t size);
    void FreeLevelData();
    bool HasLevelData() const { return m_chunk != nullptr; }
    // Builds the level's widgets (mission start).
    void SetupLevel();
    // Level unload: lock markers, slot pointers, counts and name lists go.
    void Reset();

    // --- Look-ups -----------------------------------------------------------------------
    // The first model widget of the template (and, when given, on the reference point).
    UIWidget* FindWidget(const char* reference, const char* templateName);
    UITextWidget* FindTextWidget(const char* key);
    // The first widget with the id on the page; any page when the index is
    // no valid page index; null for id -1.
    UIWidget* FindWidgetById(int32_t pageIndex, int32_t id);
    UIWidget* FindWidgetById(const char* page, int32_t id);
    // The first drawn menu widget (type flag 2) that can be selected / drawn
    // HUD widget (without type flag 2) whose rectangle holds the point (screen fractions).
    UIWidget* FindMenuWidgetAt(float x, float y);
    UIWidget* FindHudWidgetAt(float x, float y);
    Object* FindPageObject(const char* page);
    int32_t GetPageIndex(const char* name) const;
    int32_t GetReferenceIndex(const char* name) const;
    const char* GetPageName(int32_t index) const;
    const char* GetReferenceName(int32_t index) const;
    const char* GetTextKey(int32_t index) const;
    int32_t GetPageCount() const { return m_pageCount; }
    int32_t GetReferenceCount() const { return m_referenceCount; }
    // The widgets the level's interface holds.
    uint32_t GetWidgetCount();

    // --- Pages --------------------------------------------------------------------------
    // Sets or clears the visibility of the page's widgets (marking them shown when asked).
    void ShowPage(const char* page, bool show, bool markShown);
    // Every widget on a page loses its visibility; widgets on every page keep theirs.
    void HideAllPages();
    // Every widget's visibility moves up one place; it stays visible only when kept.
    void PushVisibility(bool keep);
    void PopVisibility();
    void SetShowCursor(bool show) { m_showCursor = show; }
    bool IsCursorShown() const { return m_showCursor; }
    UIWidget* GetCursorWidget() const { return m_cursor; }
    // Moves the cursor widget to the point (screen fractions).
    void SetCursorPosition(const float* position);

    // --- HUD ----------------------------------------------------------------------------
    void GetLockMarkers(UIWidget** out) const;
    // Into the first free of the four slots; nothing when all are taken.
    void AddLockMarker(UIWidget* widget);
    void SetLinkedHudWidget(UIWidget* widget) { m_linkedHudWidget = widget; }
    UIWidget* GetLinkedHudWidget() const { return m_linkedHudWidget; }
    // Sets the value a HUD bar ("ui_tickerbomb_set", the shop's health bars) shows, 0..1.
    void SetHudValue(const char* templateName, float value);
    // Shows the linked widget grown to the text's height (option 8 for big texts).
    void DrawLinkedHudWidget(const char16_t* text, const float* position, bool big);
    // Drawn once over the HUD in the next pass; nothing for null or a widget already waiting.
    void AddOverlay(UIWidget* widget);
    uint32_t GetOverlayCount();

    // --- Frame --------------------------------------------------------------------------
    // While no menu is open: the pause action opens "PauseMenu" in a running
    // game; in a paused game a resume action (select, cancel, fire) is
    // suppressed until released and the game goes on. Always true.
    bool UpdatePauseInput();
    void UpdateHud();
    // The HUD pass, after the world.
    void Render();
    // The size factor highlighted texts pulse with, and its angle.
    float GetPulseScale() const { return m_pulseScale; }
    float GetPulseAngle() const { return m_pulseAngle; }

  private:
    bool ReadSource(BIG_ChunkSource& source, void (*error)(int));
    // Checks the chunk's layout and indices; the reason when it fails, else null.
    const char* CheckChunk(const uint8_t* data, uint32_t size);
    void BuildNameLists();
    void FreeNameLists();
    void CreatePageObjects(const uint8_t* records, uint32_t count);
    void CreateWidgets(const uint8_t* records, uint32_t count);
    void CreateTextWidgets(const uint8_t* records, uint32_t count);
    void FindHudWidgets();
    KIV_List* Widgets() const;
    void DrawHudObject(Object* object);

    UIWidget* m_lockMarkers[kLockMarkers] = {};
    UIWidget* m_linkedHudWidget = nullptr;
    UIWidget* m_weaponSlots[kWeaponSlots] = {};
    UIWidget* m_weaponBackground = nullptr;
    UIWidget* m_specialSlots[kSpecialSlots] = {};
    uint8_t* m_chunk = nullptr;
    uint32_t m_chunkSize = 0;
    uint32_t m_cueCount = 0;  // whole cues after the tracks
    bool m_showCursor = false;
    UIWidget* m_cursor = nullptr;
    UIWidget* m_ammoInfinity = nullptr;
    UIWidget* m_selectArrows[kSelectArrows] = {};
    int32_t m_pageCount = 0;
    int32_t m_referenceCount = 0;
    // The four name lists: pointers to terminated copies of the chunk's names
    // (each list one block: the pointers, then the names of 33 bytes).
    const char** m_pageNames = nullptr;
    const char** m_referenceNames = nullptr;
    const char** m_templateNames = nullptr;
    const char** m_textKeys = nullptr;
    int32_t m_templateCount = 0;
    int32_t m_textKeyCount = 0;
    float m_pulseScale = 1.0f;
    float m_pulseAngle = 0.0f;
    KIV_List* m_overlays = nullptr;
};
