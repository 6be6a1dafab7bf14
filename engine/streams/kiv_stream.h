// Byte streams. The threaded file streams come with their own implementation;
// until then only the deferred-deletion entry point that the application's
// frame calls exists, over an always-empty list.
#pragma once

// Sleeps 0 ms, then deletes every stream on the deferred-deletion list; with
// all false, streams whose worker is still running stay on the list.
void KIV_DeleteDeferredStreams(bool all);
