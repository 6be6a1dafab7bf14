// The Game's frame: its update order, its render, the nested pause with the
// deferred call, slow motion and the quick-save request.
#include <cmath>

#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "game/ai/ai_debug_report.h"
#include "game/physics/physics_world.h"
#include "game/player/control_system.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/effects/fx_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/effects/streamer_system.h"
#include "game/ui/menu_system.h"
#include "game/ui/ui_manager.h"
#include "game/save/save_debug.h"
#include "game/world/debug_channel.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"
#include "game/landscape/landscape_grid.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/music_manager.h"
#include "game/objects/object_system.h"

namespace {

constexpr int32_t kMaxSubSteps = 5;
constexpr float kMaxSubDelta = 0.05f;
constexpr uint32_t kGreyOutId = 1;
constexpr float kGreyOutBlur = 0.75f;
// Slow motion never stops time: a factor at or below 0 would freeze the game
// (the timer divides by it) and is taken as the slowest rate instead.
constexpr float kSlowestFactor = 0.2f;
char g_quickSaveMenu[] = "QuickSave";

float SafeSlowFactor(float factor) {
    return factor > 0.0f ? factor : kSlowestFactor;
}

}  // namespace

void Game::ComputeSubsteps(float dt, int32_t* subSteps, float* subDelta) {
    if (!(dt > 0.0f)) dt = 0.0f;
    int32_t n = 1 + int32_t(std::trunc(dt * 20.0f));
    if (n > kMaxSubSteps) n = kMaxSubSteps;
    float d = dt / float(n);
    if (d > kMaxSubDelta) d = kMaxSubDelta;
    *subSteps = n;
    *subDelta = d;
}

void Game::ComputeWorldViewport(int width, int height, int* x, int* y, int* viewWidth, int* viewHeight) {
    *x = 0;
    *y = int(0.1125f * float(height));
    *viewWidth = width;
    *viewHeight = int(0.775f * float(height));
}

void Game::Frame() {
    SaveDebug_FrameStart();
    DebugChannel_InputFrame();
    KIV_PCApp::Frame();
}

void Game::Update(float dt) {
    if (m_pendingLevel) {
        m_pendingLevel = 0;
        LoadPendingLevel();
    }
    ComputeSubsteps(dt, &m_subSteps, &m_subDelta);
    if (m_levelManager != nullptr) m_levelManager->UpdateMissionEnd();
    UpdateSlowMotion(dt);
    if (m_movieManager != nullptr) m_movieManager->Update(dt);
    if (m_control != nullptr) m_control->Update(dt);
    if (m_fx != nullptr) m_fx->Update();
    if (m_streamers != nullptr) m_streamers->Update(dt);
    if (m_objects != nullptr) m_objects->Update(dt);
    if (m_landscapeGrid != nullptr) m_landscapeGrid->Update();
    if (m_ui != nullptr) m_ui->UpdatePauseInput();  // the frame goes on whatever it answers
    if (m_targeting != nullptr) m_targeting->Update();
    if (m_menus != nullptr) m_menus->Update();
    if (m_ui != nullptr) m_ui->UpdateHud();
    if (m_music != nullptr) m_music->Update(dt);
    if (!m_levelJustLoaded) {
        FrameCostScope render(FRAME_COST_RENDER, true);
        Render();
    }

    bool missionRunning = m_levelManager == nullptr || m_levelManager->GetEndState() <= LEVEL_END_PLAYING;
    if (m_missionInfo.pauseCount == 0 && missionRunning && !m_skipPhysicsOnce && dt > 0.0f &&
        m_physics != nullptr) {
        // Substeps last at least 1/60 s, so frames shorter than that (when
        // nothing paces them) would run the world ahead of the game: a world
        // that is ahead of the game time it was given waits for the game to
        // catch up, which keeps it within one substep of the game's time.
        m_physicsClock += double(dt);
        if (m_physics->GetSimulatedTime() < m_physicsClock) {
            FrameCostScope physics(FRAME_COST_PHYSICS);
            m_physics->Step(m_subSteps, m_subDelta);  // raises m_physicsStepCounter
        }
    }

    m_skipPhysicsOnce = 0;
    if (m_levelJustLoaded) {
        // The level starts: its clock runs and it is heard. The load left the
        // volumes at silence; a level that shows no start text and makes no
        // entry save (started from the command line, from the front end
        // without a save slot, any test level) has no pause to bring them
        // back, so its start does.
        m_levelJustLoaded = 0;
        SetClockPaused(false);
        ApplyVolumes();
    }
    if (m_openShop) {
        if (m_menus != nullptr) m_menus->OpenMenu("PubMenu", nullptr);
        m_openShop = 0;
    }
    SaveDebug_Frame(DebugChannel_FrameCount());
    AIDebugReport_Frame(dt);
    DebugChannel_Screenshot(m_device);
}

void Game::Render() {
    ApplyFlipScreenCheat();
    if (!BeginScene()) return;
    RenderEnvironmentMaps(0);

    GFX_Device* device = m_device;
    device->Clear(0u);  // target, depth and stencil to black
    int x = 0, y = 0, w = 0, h = 0;
    ComputeWorldViewport(m_width, m_height, &x, &y, &w, &h);
    if (w > 0 && h > 0) device->SetViewport(x, y, w, h);
    m_lastWorldViewport[0] = x;
    m_lastWorldViewport[1] = y;
    m_lastWorldViewport[2] = w;
    m_lastWorldViewport[3] = h;
    if (m_camera != nullptr) m_camera->ApplyMatrices();
    if (m_menus == nullptr || m_menus->IsWorldVisible()) {
        float dt = g_kivClock.dt;
        if (m_decals != nullptr) m_decals->Render(dt, 0);
        if (m_render != nullptr) m_render->Render(dt, 0);
    }
    // The saved viewport is the full screen (the application keeps no other).
    if (m_width > 0 && m_height > 0) device->SetViewport(0, 0, m_width, m_height);

    if (m_ui != nullptr) m_ui->Render();
    if (m_menus != nullptr) m_menus->Render();
    EndScene();
    device->Present();
}

void Game::Pause(bool pause, bool greyOut) {
    if (m_control != nullptr) {
        m_control->ClearInputSeen();
        m_control->SuppressAction(CONTROL_ACTION_ALL);
    }
    MissionInfo& mi = m_missionInfo;
    if (pause) {
        if (++mi.pauseCount == 1) {
            PauseRumbles(m_input, true);
            if (m_input != nullptr) m_input->SetCursorCapture(false, true);  // the mouse is the user's while paused
            if (m_audio != nullptr) m_audio->PauseSound(0, true, false);
            ApplyVolumes();
            if (greyOut) SetPauseGreyOut(true);
            mi.pauseStartTime = g_kivClock.now;
        }
        return;
    }
    if (mi.pauseCount == 1) {
        if (m_audio != nullptr) m_audio->ResumeSound(0, true, false);
        PauseRumbles(m_input, false);
        if (m_input != nullptr) m_input->SetCursorCapture(m_lastActive != 0, true);
        if (greyOut) SetPauseGreyOut(false);
        mi.missionText.showing = 0;
        mi.missionText.pShown = nullptr;
        // The paused span never happened for the game: it leaves game time.
        KIV_ClockTakeOut(g_kivClock.now - mi.pauseStartTime);
    }
    if (mi.pauseCount > 0) --mi.pauseCount;
    if (mi.pauseCount == 0) RunDeferredCall();
}

void Game::SetPauseGreyOut(bool on) {
    if (m_postFx == nullptr) return;
    if (!on) {
        m_postFx->Remove(kGreyOutId, true);
        return;
    }
    if (m_missionInfo.pauseCount == 0) return;
    // Options applied while paused ask again: the old grey-out gives way, so
    // there is only ever one.
    m_postFx->Remove(kGreyOutId, true);
    m_postFx->AddBlur(kGreyOutId, kGreyOutBlur);
    m_postFx->SetTiming(true, kGreyOutId, 0.1f, -1.0f, 0.5f);
    m_postFx->SetRunWhilePaused(true, true, kGreyOutId);
}

void Game::DeferCall(GameCall function, void* argument) {
    m_deferredCall = function;
    m_deferredArgument = argument;
    if (function != nullptr && m_missionInfo.pauseCount == 0) RunDeferredCall();
}

void Game::RunDeferredCall() {
    GameCall function = m_deferredCall;
    void* argument = m_deferredArgument;
    m_deferredCall = nullptr;
    m_deferredArgument = nullptr;
    if (function != nullptr) function(argument);
}

void Game::SetSlowMotion(float factor, float seconds) {
    m_state.slowMotionFactor = SafeSlowFactor(factor);
    m_state.slowMotionTimer = seconds;
    UpdateSlowMotion(0.0f);
}

void Game::UpdateSlowMotion(float dt) {
    GameState& s = m_state;
    s.slowMotionFactor = SafeSlowFactor(s.slowMotionFactor);
    bool on = s.slowMotionFactor != 1.0f && m_missionInfo.pauseCount == 0;
    if (on && s.slowMotionTimer != 0.0f) {
        // The frame time is already slowed; the timer runs on real time.
        s.slowMotionTimer -= dt / s.slowMotionFactor;
        if (s.slowMotionTimer <= 0.0f) {
            s.slowMotionFactor = 1.0f;
            s.slowMotionTimer = 0.0f;
            on = false;
        }
    }
    if (on == g_kivClock.slowMotionOn && (!on || s.slowMotionFactor == g_kivClock.slowFactor)) return;
    float value = on ? s.slowMotionFactor : 1.0f;
    g_kivClock.slowMotionOn = on;
    g_kivClock.slowFactor = SafeSlowFactor(value);
    if (m_audio != nullptr) m_audio->SetTimeScale(value);
}

void Game::RequestQuickSave() {
    if (!(m_gameFlags & GAME_FLAG_QUICK_SAVE)) return;
    if (m_menus != nullptr && m_menus->HasMenu(g_quickSaveMenu)) return;
    DeferCall(&Game::OpenQuickSaveMenu, g_quickSaveMenu);
}

void Game::OpenQuickSaveMenu(void* argument) {
    const char* name = argument != nullptr ? static_cast<const char*>(argument) : g_quickSaveMenu;
    Game* game = g_game;
    if (game == nullptr || game->m_menus == nullptr || game->m_menus->HasMenu(name)) return;
    game->m_menus->OpenMenu(name, nullptr);
}
