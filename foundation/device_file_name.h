// The one sanitiser for file names made from a device name (a server's configuration-tree
// file, an enclosure's): the writer and every reader go through it, so both name the same
// file, and no name can reach outside the folder it is put in. Pure; any thread.
#pragma once

#include <string>

// The name with every path separator ("/", "\", ":") and control character replaced by
// "_"; a name made only of dots, or an empty one, has each dot replaced, or becomes "_".
// Any other name, dots inside included, is kept as it is.
std::string DeviceFileName(const std::string& deviceName);
