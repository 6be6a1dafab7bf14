#include "game/effects/streamer_system.h"

void StreamerDef::SetDefaults(StreamerDef* d) {
    *d = StreamerDef{};
    d->shader.flags = 0x133A0;
    d->shader.cpack = 0xFFFFFFFFu;
    d->lifetime = 1.0f;
    d->thickness[0] = d->thickness[1] = d->thickness[2] = 1.0f;
    d->thickness[3] = 0.0f;
    d->color[0] = d->color[1] = d->color[2] = 0xFFFFFFFFu;
    d->color[3] = 0x00FFFFFFu;
    d->UV[0] = d->UV[1] = 0.0f;
    d->UV[2] = d->UV[3] = 1.0f;
}

namespace {
StreamerDef MakeDefaultStreamerDef() {
    StreamerDef d;
    StreamerDef::SetDefaults(&d);
    return d;
}
}  // namespace

StreamerDef g_defaultStreamerDef = MakeDefaultStreamerDef();

StreamerSystem::StreamerSystem() = default;

StreamerSystem::~StreamerSystem() {
    FreeAll();
}

void StreamerSystem::Update(float) {}

void StreamerSystem::Render() {}

void StreamerSystem::FreeAll() {}
