// What an AI character adds to its saved record after Object's data: its
// scent trail, u32 count then the points (three floats each, little-endian).
// A trail that was not enabled is written as count 0; a count above the
// trail's room fails the read. Its animation channels' speed records, which
// point into the AI itself, are saved by kind and pointed at the loaded AI's
// records again once the record is read.
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "game/ai/generic_ai_object.h"
#include "game/save/save_archive.h"

namespace {
// A trail holds at most 101 points (one more than empties it).
constexpr uint32_t kMaxSavedScentPoints = 101;
// m_channelSpeedKinds: a channel with no record, or one the AI does not own.
constexpr int8_t kSpeedNone = 0, kSpeedMove = 1, kSpeedLimp = 2, kSpeedMirrored = 3;
}  // namespace

void GenericAIObject::SaveGather() {
    for (int i = 0; i < 4; ++i) {
        const SpeedInfo* speed = m_animInfo[i].speedInfo;
        m_channelSpeedKinds[i] = speed == &m_moveSpeedInfo       ? kSpeedMove
                                 : speed == &m_limpSpeedInfo     ? kSpeedLimp
                                 : speed == &m_mirroredSpeedInfo ? kSpeedMirrored
                                                                 : kSpeedNone;
    }
    Object::SaveGather();
}

void GenericAIObject::RestoreChannelSpeeds() {
    for (int i = 0; i < 4; ++i) {
        switch (m_channelSpeedKinds[i]) {
            case kSpeedMove: m_animInfo[i].speedInfo = &m_moveSpeedInfo; break;
            case kSpeedLimp: m_animInfo[i].speedInfo = &m_limpSpeedInfo; break;
            case kSpeedMirrored: m_animInfo[i].speedInfo = &m_mirroredSpeedInfo; break;
            default: break;
        }
    }
}

void GenericAIObject::SaveWrite() {
    Object::SaveWrite();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    const int32_t count = GetScentPointCount();
    archive->WriteU32(count > 0 ? uint32_t(count) : 0u);
    for (int32_t i = 0; i < count; ++i) {
        float point[3] = {};
        GetScentPoint(i, point);
        uint8_t bytes[12];
        for (int k = 0; k < 3; ++k) {
            uint32_t word = 0;
            std::memcpy(&word, &point[k], 4);
            KIV_PutU32(bytes + 4 * k, word);
        }
        archive->WriteBytes(bytes, sizeof(bytes));
    }
}

void GenericAIObject::SaveRead() {
    Object::SaveRead();
    RestoreChannelSpeeds();
    // The record may have brought back a hit list.
    m_hitListMayHold = true;
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr || archive->Failed()) return;
    uint32_t count = 0;
    if (!archive->ReadU32(&count) || count == 0) return;
    if (count > kMaxSavedScentPoints) {
        archive->Fail("a saved scent trail longer than a trail may be");
        return;
    }
    EnableScentTrail(true);
    ClearScentTrail();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[12];
        if (!archive->ReadBytes(bytes, sizeof(bytes))) return;
        float point[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t word = KIV_GetU32(bytes + 4 * k);
            std::memcpy(&point[k], &word, 4);
        }
        AddScentPoint(point);
    }
}
