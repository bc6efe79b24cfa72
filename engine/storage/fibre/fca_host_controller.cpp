#include "engine/storage/fibre/fca_host_controller.h"

FCAHostController::FCAHostController() : Controller("HBA") {}

FCAHostController::~FCAHostController() = default;
