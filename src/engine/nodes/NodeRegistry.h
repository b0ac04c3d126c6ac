#pragma once

#include "nodes/Node.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zb
{
/** One registered node kind. */
struct Impl
{
    std::function<std::unique_ptr<Node>()> factory;
    std::vector<std::string> paramNames; ///< index order, as the node reference lists them
};

/** The fourteen kinds by exact type id ("osc@1" ...). Built once; read-only afterwards. */
const std::map<std::string, Impl>& impls();

/** A new node of the exact type id, or nullptr for an unknown id or a kind without an
    implementation. May allocate: never on the audio thread. */
std::unique_ptr<Node> createNode (const std::string& typeId);
} // namespace zb
