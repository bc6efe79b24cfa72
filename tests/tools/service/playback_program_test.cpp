// TAVTools as a process over a product database without logged data: the playback pages get
// their "No data available" answers, and page input that would run as script comes back as
// nothing but the numbers and string values it holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/http_test_client.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/tools_process_support.h"

namespace {

TEST(TavToolsPlayback, StandInAnswersNoData) {
  const int port = toolstest::FreeTcpPort();
  // The port has to be in the installation's web section before StartTools runs, because the
  // client below connects to that same number.
  tavtest::TestInstallation install("MSSQL", false, toolstest::ToolsWebSection(port));
  install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  const std::string noDevice =
      "msg = '<!=nodevicedata=ApplnLabels>No data available for the selected device<!/nodevicedata>' ;\n";
  // The process starts asynchronously, so the first request is repeated until it gives the full
  // expected answer. The test of res comes first because a refused connection yields no response
  // to dereference.
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = web.Get("/tavtools/PlaybackSessionDetails?guid=guid-srv-12");
    return res && res->status == 200 && res->body == noDevice;
  }));

  const char* form = "application/x-www-form-urlencoded";
  // want is a std::string because the LaunchSessionDetails entry is built at run time from
  // noDevice; the other two fields are plain literals.
  struct Case { const char* tag; const char* posted; std::string want; };
  // Each body is compared whole, so any echoed input beyond the expected text fails the case. For
  // StatusDetails, qnum "1;x" is refused as a step count and the posted stime appears nowhere; for
  // LaunchSessionDetails, skey does come back as "1;alert(1)", but inside quotes, where it is only
  // a string value.
  const Case cases[] = {
      {"PlaybackSessionDetails",
       "devicekey=1;alert(1)&rate=1;x&device_type=server&sampletime=03%2F04%2F2024+10%3A00%3A00+AM",
       "device_type = 'server';\nmsg = '<!=notimeframedata=ApplnLabels>No data available for the selected time "
       "frame<!/notimeframedata>' ;\n"},
      {"StatusDetails", "devicekey=1;alert(1)&stime=x');alert(1);('&qsign=%3E&qnum=1;x",
       "msg='<!=Msg_BadStepCount=ApplnLabels>The number of samples must be a whole number of 1 or more."
       "<!/Msg_BadStepCount>';\nsample_time='';\ncfg_time='';\nstatus_meter='0.gif';\nstatus_text=' ';\naction_text=' ';\nanalysis_samples=0;\n"
       "Version='-1';\nstartsample_time='';\nendsample_time='';\nreqsample_time='';\nreqcfg_time='';\n"},
      {"LaunchSessionDetails", "guid=ENC-1&skey=1;alert(1)&stime=2024-03-04+10:00:00&device_type=storage",
       noDevice + "SampleTime = '2024-03-04 10:00:00';\nSerialNo = 'ENC-1';\nskey = '1;alert(1)';\n"},
      {"TreePageFile", "devicekey=1", "Version='0';\n"},
      {"StaticAnalysisPageDetails", "devicekey=1&cfgtime=2024-03-04+09:00:00", "cfg_time='2024-03-04 09:00:00';\n"},
      {"MenuDetails", "devicekey=1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    auto res = web.Post(std::string("/tavtools/") + c.tag, c.posted, form);
    // MenuDetails expects an empty body, so this check is what tells an empty answer from no
    // answer.
    ASSERT_TRUE(res);
    EXPECT_EQ(c.want, res->body);
  }

  const int status = toolstest::StopTools(pid);
  // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first; a process
  // ended by a signal fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
