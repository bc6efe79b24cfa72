// The web-server set-up library's one function, as the set-up calls it: it gives both
// embedded web servers (the engine's "TAV" and the Tools service's "TAVTools") their default
// settings where they have none: Port 8410 or 8411 and BindAddress 127.0.0.1 under
// HKEY_LOCAL_MACHINE\SOFTWARE\Platform\Web\<service>. Settings already there stay.
// Any thread.
#pragma once

#include <cstdint>

extern "C" {

// The set-up record: its size (20) and four fields that this set-up does not use.
struct WIBSETUP_RECORD {
  uint32_t size;
  uint32_t field2;
  uint32_t field3;
  uint32_t field4;
  uint32_t field5;
};

// 0 done; 1 when a setting could not be written; 87 for a missing record.
int32_t WibSetupSetupFromWizard(const WIBSETUP_RECORD* record);

}
