#pragma once

#include "Standin.h"

#include "bridge/core/Bridge.h"
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/RecordingWebView.h"
#include "bridge/tests/support/TempHome.h"

#include "net/auth/AuthManager.h"
#include "net/auth/CredentialStore.h"

#include <gtest/gtest.h>

namespace zb::test
{
/** Points the sign-in and the API at the stand-in service (over HTTPS) and keeps this process's
    sign-in to itself: without a session bus the credential store is the process's memory, so
    tests running side by side never see each other's tokens. Install before anything signs in. */
class ServiceEnvironment : public ::testing::Environment
{
public:
    explicit ServiceEnvironment (bool signedIn)
        : startSignedIn (signedIn) {}

    void SetUp() override
    {
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");

        auto& standin = Standin::shared();
        ASSERT_TRUE (standin.isRunning()) << standin.startError();
        standin.trustCa();

        const auto base = standin.url ("", true);
        ::setenv ("ZEMBROLINE_API_BASE", base.toRawUTF8(), 1);
        ::setenv ("ZEMBROLINE_API_RESOURCE", base.toRawUTF8(), 1);
        ::setenv ("ZEMBROLINE_LOGTO_ISSUER", standin.url ("/oidc", true).toRawUTF8(), 1);
        ::setenv ("ZEMBROLINE_LOGTO_CLIENT_ID", "zembroline-bridge-tests", 1);
        ::unsetenv ("ZEMBROLINE_DEV_UI");

        if (startSignedIn)
        {
            const auto token = standin.control ("auth/issue").getProperty ("refreshToken", {}).toString();
            ASSERT_TRUE (token.isNotEmpty());
            ASSERT_TRUE (net::CredentialStore::platformDefault()->store (token));
        }
    }

    void TearDown() override
    {
        // A sign-in job still on the network while the process exits would meet the TLS library
        // half torn down.
        net::AuthManager::instance().waitForWorkers (10000);
    }

private:
    const bool startSignedIn;
};

/** A bridge with a recording web view attached, as an open editor would have it. */
struct AttachedBridge
{
    AttachedBridge() { attachNewView(); }

    ~AttachedBridge()
    {
        if (bridge != nullptr)
            bridge->detach();
    }

    /** What a new editor does: a new view, attached in a new generation. */
    RecordingWebView& attachNewView()
    {
        if (view != nullptr)
            bridge->detach();

        views.push_back (std::make_unique<RecordingWebView> (bridge->addTo ({})));
        view = views.back().get();
        bridge->attach (view, [this] (float s)
                        { scales.push_back (s); });
        return *view;
    }

    /** Calls the native as the page would, with a fresh result id; returns that id. */
    int call (const juce::String& name, const juce::Array<juce::var>& params = {})
    {
        view->invoke (name, params, ++lastResultId);
        return lastResultId;
    }

    /** Waits for the answer to the call and returns it (void when none came). */
    juce::var answer (int resultId, int timeoutMs = 10000)
    {
        pumpUntil ([&]
                   { return ! view->answersFor (resultId).empty(); },
                   timeoutMs);
        const auto answers = view->answersFor (resultId);
        return answers.empty() ? juce::var() : answers.front();
    }

    std::unique_ptr<Bridge> bridge = std::make_unique<Bridge> (nullptr);
    std::vector<std::unique_ptr<RecordingWebView>> views;
    RecordingWebView* view = nullptr;
    std::vector<float> scales;
    int lastResultId = 0;
};
} // namespace zb::test

/** Installs the temporary home, the message thread and the stand-in service, in that order. */
#define ZB_TEST_SERVICES(signedIn) \
    ZB_TEST_TEMP_HOME;             \
    ZB_TEST_MESSAGE_THREAD;        \
    [[maybe_unused]] static auto* const zbServiceEnvironment = ::testing::AddGlobalTestEnvironment (new ::zb::test::ServiceEnvironment (signedIn))
