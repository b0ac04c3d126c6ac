#include "AuthTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
            if (net::getEnv ("ZB_AUTH_WITHOUT_MESSAGES") != "1")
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

namespace
{
    /** CTest runs every test in a process of its own, in parallel, and they all share the one
        keyring entry: a process that uses it holds this lock until it ends. */
    void lockTheKeyringEntryForThisProcess()
    {
        static const bool locked = []
        {
            auto home = net::getEnv ("ZB_KEYRING_HOME");
            auto path = (home.isNotEmpty() ? home : juce::String ("/tmp")) + "/zb-keyring-tests.lock";
            const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            return fd >= 0 && ::flock (fd, LOCK_EX) == 0;
        }();

        juce::ignoreUnused (locked);
    }
} // namespace

std::shared_ptr<net::CredentialStore> secretStoreOrSkip()
{
    if (net::SecretServiceStore::isReachable())
    {
        lockTheKeyringEntryForThisProcess();
        return std::make_shared<net::SecretServiceStore>();
    }

    // Inside scripts/with-keyring the keyring must work; elsewhere there may be none.
    if (net::getEnv ("ZB_IN_KEYRING") == "1")
        ADD_FAILURE() << "the Secret Service of scripts/with-keyring is not reachable";

    return nullptr;
}

} // namespace zb::test
