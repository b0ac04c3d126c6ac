#include "AuthTestSupport.h"

namespace zb::test
{
namespace
{
    /** A message thread (this one) and the log capture for every test of the binary. */
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            juce::Logger::setCurrentLogger (&LogCapture::shared());
        }

        void TearDown() override
        {
            juce::Logger::setCurrentLogger (nullptr);
            juceInit.reset();
        }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
} // namespace

std::shared_ptr<net::CredentialStore> secretStoreOrSkip()
{
    if (net::SecretServiceStore::isReachable())
        return std::make_shared<net::SecretServiceStore>();

    // Inside scripts/with-keyring the keyring must work; elsewhere there may be none.
    if (net::getEnv ("ZB_IN_KEYRING") == "1")
        ADD_FAILURE() << "the Secret Service of scripts/with-keyring is not reachable";

    return nullptr;
}

} // namespace zb::test
