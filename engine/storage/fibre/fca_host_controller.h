// A fibre-channel host bus adapter of a server. Owned by the server's fibre-channel layer;
// used under the server's lock.
#pragma once

#include "engine/components/controller.h"

class FCAHostController : public Controller {
 public:
  FCAHostController();
  ~FCAHostController() override;
};
