#include "tools/playback/playback_analysis.h"

#include <atomic>

#include "tools/playback/no_playback_data.h"

namespace {
NoPlaybackData g_standIn;
std::atomic<PlaybackAnalysis*> g_pAnalysis{nullptr};
}  // namespace

PlaybackAnalysis& GetPlaybackAnalysis() {
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // sets a new one in between.
  PlaybackAnalysis* analysis = g_pAnalysis.load();
  return analysis ? *analysis : g_standIn;
}

void SetPlaybackAnalysis(PlaybackAnalysis* analysis) { g_pAnalysis.store(analysis); }
