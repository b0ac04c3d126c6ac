#include "slot/download/AudioDownload.h"

#include "net/api/ApiClient.h"
#include "net/downloads/Downloads.h"

namespace zbhost
{
bool sizedDownload (zb::net::AuthManager& auth,
                    const juce::String& address,
                    const juce::File& target,
                    std::function<void (double)> progress,
                    std::atomic<bool>* cancel,
                    juce::String& error)
{
    // The service layer's download already picks parts or one stream by the probed size.
    juce::String problem;
    if (zb::net::downloadToFile (zb::net::apiUrl (auth, address, {}), target, std::move (progress), cancel, &problem))
        return true;
    error = problem.isNotEmpty() ? problem : juce::String (zb::net::downloadErrors::interrupted);
    return false;
}

} // namespace zbhost
