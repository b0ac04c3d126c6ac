#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

namespace zb
{
// Not written yet: the registry answers "no implementation" for this kind.
std::unique_ptr<Node> makeSvfNode() { return nullptr; }
} // namespace zb
