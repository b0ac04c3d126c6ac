/*
 * Checks an asset request during the call, then prepares the asset in a pool job that answers the
 * page.
 */
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"
#include "files/assets/AssetRequest.h"
#include "files/natives/FileNatives.h"

namespace zb
{
void assetsPrepare (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion)
{
    AssetJob job;
    const auto refusal = readAssetRequest (argAt (args, 0), sampleRateOf (bridge), job);
    if (refusal.isNotEmpty())
    {
        completion (errorResult (refusal));
        return;
    }

    // The job works on its own copy of the request. The bridge pointer travels with its alive
    // flag, and the event follows the answer.
    runOnPool ([job, completion, bridgePtr = &bridge, flag = bridge.alive]
               {
                   const auto answer = prepareAsset (job);
                   completion (answer);
                   if ((bool) answer.getProperty ("ok", false))
                       Bridge::post (bridgePtr, flag, "assetReady", answer); });
}
} // namespace zb
