// The render lists: the item pool, the opaque lists and the translucent
// tree, drawing them pass by pass, and their sort order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/containers/kiv_rbtree.h"
#include "engine/core/kiv_memory.h"
#include "game/render/render_mode.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

namespace {

// The camera looks along -z: the smaller depth is the farther part and comes
// first; equal depths go right, so they keep their insertion order.
int CompareItemDepth(const void* a, const void* b) {
    return static_cast<const RenderItem*>(a)->depth < static_cast<const RenderItem*>(b)->depth ? -1 : 1;
}

// Nodes in the translucent tree's pool's first chunk (each later chunk as many).
constexpr uint32_t kListNodesPerChunk = 4096;

void* AllocTable(size_t size, const char* tag) {
    const size_t bytes = size == 0 ? 1 : size;
    void* block = KIV_Memory::Global().Alloc(KIV_MEM_RNDR, bytes, 3, tag);
    std::memset(block, 0, bytes);
    return block;
}

// Combine bits of a shader whose opaque parts weigh twenty times as much in
// the list order (the environment-mapped ones).
bool HeavyCombine(uint32_t flags) {
    const uint32_t combine = flags & RENDER_SHADER_MIX_MASK;
    return combine == 0xA000 || combine == 0xD000 || combine == 0xF000;
}

}  // namespace

// --- Lists ------------------------------------------------------------------------------------

KIV_PoolDesc* RenderSystem::NodePool() {
    // The tree's nodes come from a pool of their own: every node is back in
    // it when the frame's tree is drawn, so it can be chained afresh in
    // address order before the next frame queues (see NewItem).
    if (m_nodePool == nullptr)
        m_nodePool = KIV_List::CreateNodePool(kListNodesPerChunk, "RenderSystem::m_nodePool");
    return m_nodePool;
}

bool RenderSystem::ListsHoldNoNode() const {
    return m_translucent == nullptr || m_translucent->GetCount() == 0;
}

void RenderSystem::CreateRenderLists(uint32_t n) {
    // The untextured list and the translucent tree of render modes made
    // before the texture chunk arrived stay what they are.
    RenderList* untextured = m_renderLists != nullptr ? m_renderLists[m_listCount - 1] : nullptr;
    KIV_PoolDesc* pool = NodePool();
    if (untextured == nullptr) untextured = new RenderList();
    if (m_translucent == nullptr) m_translucent = new KIV_RBTree(&CompareItemDepth, pool);
    KIV_Memory::Global().Free(m_renderLists);
    KIV_Memory::Global().Free(m_listInfo);
    // The draw order (n bank lists, then the untextured list), followed by
    // the bank lists in bank order, which sorting leaves alone.
    m_renderLists =
        static_cast<RenderList**>(AllocTable(sizeof(RenderList*) * (2 * size_t(n) + 1), "render lists"));
    m_listInfo = static_cast<RenderListInfo*>(AllocTable(sizeof(RenderListInfo) * n, "render list info"));
    for (uint32_t i = 0; i < n; ++i) {
        m_renderLists[i] = m_renderLists[n + 1 + i] = new RenderList();
        m_listInfo[i].list = m_renderLists[i];
    }
    m_renderLists[n] = untextured;
    m_listCount = n + 1;
}

void RenderSystem::FreeRenderLists() {
    ClearLists();
    for (uint32_t i = 0; i < m_listCount; ++i) delete m_renderLists[i];
    delete m_translucent;
    KIV_Memory::Global().Free(m_renderLists);
    KIV_Memory::Global().Free(m_listInfo);
    m_renderLists = nullptr;
    m_listInfo = nullptr;
    m_translucent = nullptr;
    m_listCount = 0;
    m_items.FreeAll();
    m_queued = 0;
}

void RenderSystem::ClearLists() {
    for (uint32_t i = 0; i < m_listCount; ++i) {
        for (RenderItem* item : m_renderLists[i]->items) FreeItem(item);
        m_renderLists[i]->items.clear();
    }
    if (m_translucent != nullptr) {
        for (KIV_ListNode* node = m_translucent->GetFirst(); node != nullptr;
             node = KIV_RBTree::GetNext(node))
            FreeItem(static_cast<RenderItem*>(node->value));
        m_translucent->RemoveAll();
    }
}

RenderList* RenderSystem::UntexturedList() {
    if (m_renderLists == nullptr) CreateRenderLists(0);  // a level without a texture bank
    return m_renderLists[m_listCount - 1];
}

RenderList* RenderSystem::BankList(int32_t index) {
    if (index < 0 || uint32_t(index) >= m_listCount - 1 || m_renderLists == nullptr) return UntexturedList();
    return m_renderLists[m_listCount + uint32_t(index)];
}

uint32_t RenderSystem::GetQueuedCount() const {
    return m_queued;
}

RenderItem* RenderSystem::NewItem(const RenderItem& from) {
    // With none queued every item is back in the pool, in the order the
    // lists drew them: handed out again from the first in address order, the
    // frame's items follow one another through memory.
    // The translucent tree's nodes likewise, when the tree holds none.
    if (m_queued == 0) {
        m_items.RelinkFree();
        if (m_nodePool != nullptr && ListsHoldNoNode()) KIV_Pool::Reset(m_nodePool, false);
    }
    auto* item = static_cast<RenderItem*>(m_items.Alloc());
    *item = from;
    ++m_queued;
    ++m_partsQueuedTotal;
    return item;
}

void RenderSystem::FreeItem(RenderItem* item) {
    if (item == nullptr) return;
    m_items.Free(item);
    --m_queued;
}

void RenderSystem::QueueItem(RenderItem* item, RenderList* list) {
    if (list != nullptr) {
        list->items.push_back(item);
        return;
    }
    if (m_translucent == nullptr) UntexturedList();
    m_translucent->Insert(item);
}

// --- Drawing the lists --------------------------------------------------------------------------

GFX_PrimBuffer* RenderSystem::BeginRenderPass() {
    Game* game = g_game;
    return game != nullptr ? game->BeginRenderPass() : nullptr;
}

void RenderSystem::EndRenderPass() {
    if (Game* game = g_game) game->EndRenderPass();
}

void RenderSystem::SetItemWorld(const KIV_Matrix* world) {
    if (world == nullptr || world == m_lastWorld) return;
    FlushSoftwareBatch();  // drawn under the matrix it was written for
    m_lastWorld = world;
    if (GFX_Device* device = Device()) device->SetWorld(*world);
}

bool RenderSystem::DrawItem(GFX_PrimBuffer* buffer, const RenderItem* item, int pass) {
    return DrawMeshPart(buffer, static_cast<const ANM_SkinBinding*>(item->model),
                        static_cast<const ANM_Primitive*>(item->part),
                        static_cast<ANM_Cache*>(const_cast<void*>(item->pose)), item->object, pass);
}

// Each list is swept once per pass of its parts: sweep k draws pass k of
// every part still in the list; a part with no further pass leaves it, and
// the next sweep starts at the first part that has one.
void RenderSystem::DrawOpaqueLists(GFX_PrimBuffer* buffer) {
    m_lastWorld = nullptr;  // the background pass may have set a world of its own
    // Consecutive software parts of one material are drawn together (in
    // world space, or those of one object under its matrix); the batch is
    // drawn at the latest when its list is done.
    m_batchSoftwareParts = true;
    for (uint32_t i = 0; i < m_listCount; ++i) {
        // The sweeps walk the list's items in order, so that the items of the
        // parts ahead and their matrices can be fetched while a part draws:
        // the driver's work between two parts leaves them out of the cache.
        std::vector<RenderItem*>& items = m_renderLists[i]->items;
        const size_t count = items.size();
        for (size_t first = 0, pass = 0; first < count; ++pass) {
            size_t next = count;
            for (size_t n = first; n < count; ++n) {
                if (n + 2 < count && items[n + 2] != nullptr) __builtin_prefetch(items[n + 2]);
                if (n + 1 < count)
                    if (const RenderItem* ahead = items[n + 1]) {
                        __builtin_prefetch(ahead->world);
                        __builtin_prefetch(ahead->object);
                    }
                RenderItem* item = items[n];
                if (item == nullptr) continue;
                const bool worldSpace = DrawsInWorldSpace(static_cast<const ANM_Primitive*>(item->part),
                                                          item->object, item->world);
                if (!worldSpace) {
                    // An open world-space batch sets a world of its own.
                    if (m_softBatch.worldSpace && !m_softBatch.indices.empty()) FlushSoftwareBatch();
                    SetItemWorld(item->world);
                }
                m_partWorld = worldSpace ? item->world : nullptr;
                const bool more = buffer != nullptr && DrawItem(buffer, item, int(pass));
                m_partWorld = nullptr;
                if (more) {
                    if (next == count) next = n;
                } else {
                    FreeItem(item);
                    items[n] = nullptr;
                }
            }
            first = next;
        }
        FlushSoftwareBatch();
        items.clear();
    }
    m_batchSoftwareParts = false;
}

void RenderSystem::DrawTranslucentTree(GFX_PrimBuffer* buffer) {
    if (m_translucent == nullptr) return;
    // The decal pass in between sets world matrices of its own: the first
    // translucent item sets its matrix even when the last opaque one had it.
    m_lastWorld = nullptr;
    for (KIV_ListNode* node = m_translucent->GetFirst(); node != nullptr; node = KIV_RBTree::GetNext(node)) {
        auto* item = static_cast<RenderItem*>(node->value);
        SetItemWorld(item->world);
        if (buffer != nullptr) DrawItem(buffer, item, -1);
        FreeItem(item);
    }
    m_translucent->RemoveAll();
}

// --- Sort order ---------------------------------------------------------------------------------

void RenderSystem::UpdatePartSortKey(const float* box, const RenderMode* mode, const GFX_VertexFormat* format,
                                     float weight) {
    if (m_listInfo == nullptr || mode == nullptr || mode->list == nullptr || box == nullptr) return;
    RenderListInfo* info = nullptr;
    for (uint32_t i = 0; i + 1 < m_listCount && info == nullptr; ++i)
        if (m_listInfo[i].list == mode->list) info = &m_listInfo[i];
    if (info == nullptr) return;  // the untextured list is not ordered
    float priority = weight * ((box[3] - box[0]) + (box[4] - box[1]) + 4.0f * (box[5] - box[2]));
    if (HeavyCombine(mode->shader.flags)) priority *= 20.0f;
    if (priority <= info->ownPriority) return;
    GFX_Device* device = Device();
    info->shaderKey =
        device != nullptr ? device->MakeShaderKey(format, &mode->shader.flags, 3, mode->sources) : 0;
    info->groupPriority = priority;
    info->ownPriority = priority;
}

// By shader key (largest first); each run of equal keys takes the largest own
// priority of the run as its group priority; then by group priority, shader
// key and own priority, all largest first.
void RenderSystem::SortRenderLists() {
    if (m_listInfo == nullptr) return;
    const uint32_t n = m_listCount - 1;
    std::vector<RenderListInfo> infos(m_listInfo, m_listInfo + n);
    std::stable_sort(infos.begin(), infos.end(), [](const RenderListInfo& a, const RenderListInfo& b) {
        return a.shaderKey > b.shaderKey;
    });
    for (size_t run = 0; run < infos.size();) {
        size_t end = run;
        float best = infos[run].ownPriority;
        while (end < infos.size() && infos[end].shaderKey == infos[run].shaderKey)
            best = std::max(best, infos[end++].ownPriority);
        for (size_t k = run; k < end; ++k) infos[k].groupPriority = best;
        run = end;
    }
    std::stable_sort(infos.begin(), infos.end(), [](const RenderListInfo& a, const RenderListInfo& b) {
        if (a.groupPriority != b.groupPriority) return a.groupPriority > b.groupPriority;
        if (a.shaderKey != b.shaderKey) return a.shaderKey > b.shaderKey;
        return a.ownPriority > b.ownPriority;
    });
    for (uint32_t i = 0; i < n; ++i) m_renderLists[i] = infos[i].list;
    KIV_Memory::Global().Free(m_listInfo);
    m_listInfo = nullptr;
}
