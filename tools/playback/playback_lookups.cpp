/*
 * Hands out the installed lookups through one atomic pointer, or a built-in NoPlaybackData object
 * while that pointer is null.
 */
#include "tools/playback/playback_lookups.h"

#include <atomic>

#include "tools/playback/no_playback_data.h"

namespace {
NoPlaybackData g_standIn;
std::atomic<PlaybackLookups*> g_pLookups{nullptr};
}  // namespace

PlaybackLookups& GetPlaybackLookups() {
  PlaybackLookups* lookups = g_pLookups.load();
  return lookups ? *lookups : g_standIn;
}

void SetPlaybackLookups(PlaybackLookups* lookups) { g_pLookups.store(lookups); }
