// The node key of an enclosure's tree root, set when the enclosure is made and again when
// its tree file is written. For the enclosure's own sources only.
#pragma once

namespace ns_encl {

constexpr const char* kKeyPrefix = "NSEncl";

}  // namespace ns_encl
