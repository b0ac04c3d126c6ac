#pragma once

#include "nodes/Node.h"

#include <memory>

namespace zb
{
/** One factory per node kind, each defined in nodes/<Kind>Node.cpp. A kind not written yet
    returns nullptr, which the registry reports as "no implementation". Loading thread only. */
std::unique_ptr<Node> makeOscNode();
std::unique_ptr<Node> makeNoiseNode();
std::unique_ptr<Node> makeSamplerNode();
std::unique_ptr<Node> makeAdsrNode();
std::unique_ptr<Node> makeLfoNode();
std::unique_ptr<Node> makeSvfNode();
std::unique_ptr<Node> makeEqNode();
std::unique_ptr<Node> makeSaturateNode();
std::unique_ptr<Node> makeChorusNode();
std::unique_ptr<Node> makeDelayNode();
std::unique_ptr<Node> makeReverbNode();
std::unique_ptr<Node> makeGainNode();
std::unique_ptr<Node> makeMixNode();
std::unique_ptr<Node> makeWidthNode();
} // namespace zb
