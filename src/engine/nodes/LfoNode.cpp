#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

namespace zb
{
// Not written yet: the registry answers "no implementation" for this kind.
std::unique_ptr<Node> makeLfoNode() { return nullptr; }
} // namespace zb
