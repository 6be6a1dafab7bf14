/*
 * While recording is true, each override adds a short text of its call to events, then passes the
 * unchanged arguments to GFX_Device, so the drawing itself goes on as usual. The list keeps the
 * order in which the calls arrived, and nothing here empties it.
 */
#include "tests/support/recording_device.h"

#include <cmath>

RecordingDevice* RecordingDevice::Create(Win_Window* window, int width, int height) {
    return static_cast<RecordingDevice*>(
        GFX_CreateDeviceAs(new RecordingDevice(), nullptr, window, width, height, 32, true, false));
}

void RecordingDevice::Note(const std::string& event) {
    if (recording) events.push_back(event);
}

void RecordingDevice::SetWorld(const KIV_Matrix& matrix) {
    // Rounded to the nearest whole number: an x of 2.5 is noted as "world 3".
    Note("world " + std::to_string(std::lround(matrix.m[3])));
    GFX_Device::SetWorld(matrix);
}

void RecordingDevice::SetProjection(const KIV_Matrix& matrix) {
    float zNear = 0.0f, zFar = 0.0f;
    GFX_ProjectionDepths(matrix, &zNear, &zFar);
    Note("projection " + std::to_string(std::lround(zFar)));
    GFX_Device::SetProjection(matrix);
}

bool RecordingDevice::SetRenderTarget(GFX_Texture* texture, int level, int face, bool useDepth) {
    // A texture without a name is noted as "target ?".
    Note(std::string("target ") + (texture == nullptr         ? "back"
                                   : texture->name != nullptr ? texture->name
                                                              : "?"));
    return GFX_Device::SetRenderTarget(texture, level, face, useDepth);
}

void RecordingDevice::Clear(uint32_t colour) {
    Note("clear");
    GFX_Device::Clear(colour);
}
