#include "link/link.h"

namespace tarvik {

// Stand-in until the inbound frame parser lands: frame sets from the server are dropped.
void Link::parse(std::string_view, const Bytes&, bool) {}

}  // namespace tarvik
