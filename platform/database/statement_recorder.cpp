/*
 * Collects entries in one process-wide list, guarded by a mutex, from the making of a
 * StatementRecorder to its destruction. Take empties the list without ending the recording.
 */
#include "platform/database/statement_recorder.h"

#include <atomic>
#include <mutex>

namespace platform::database {

namespace {

std::mutex g_mutex;
std::atomic<bool> g_recording{false};
std::vector<RecordedStatement> g_record;

}  // namespace

StatementRecorder::StatementRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_record.clear();
  g_recording = true;
}

StatementRecorder::~StatementRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_recording = false;
  g_record.clear();
}

std::vector<RecordedStatement> StatementRecorder::Take() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<RecordedStatement> taken;
  taken.swap(g_record);
  return taken;
}

void StatementRecorder::Record(RecordedStatement::Kind kind, const std::string& sql,
                               const std::vector<Parameter>& params) {
  if (!g_recording.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Looked at again under the lock, since the recorder may have gone after the unlocked look;
  // otherwise an entry would land in a list already cleared.
  if (g_recording) g_record.push_back({kind, sql, params});
}

}  // namespace platform::database
