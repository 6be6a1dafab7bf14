#include "engine/streams/kiv_stream.h"

#include "platform/win/win_time.h"

void KIV_DeleteDeferredStreams(bool) { Win_Sleep(0); }
