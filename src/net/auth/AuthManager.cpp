#include "net/auth/AuthManager.h"

#include "net/auth/DetachedThread.h"

#include "net/http/HttpTransport.h"
#include "net/http/PerformOnce.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zb::net
{
const char* toText (AuthState s) noexcept
{
    switch (s)
    {
        case AuthState::pending:
            return "pending";
        case AuthState::signedIn:
            return "signed-in";
        case AuthState::signedOut:
            break;
    }

    return "signed-out";
}

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

AuthServices AuthServices::platform()
{
    AuthServices s;
    s.store = CredentialStore::platformDefault();
    s.now = []
    { return nowMs(); };
    s.sleep = [] (int ms)
    { juce::Thread::sleep (ms); };
    s.sendOnce = [] (const HttpRequest& r)
    { return performOnce (r); };
    s.sendWithRetry = [] (const HttpRequest& r)
    { return performWithRetry (r, {}, {}); };
    return s;
}

//==============================================================================
AuthManager& AuthManager::instance()
{
    // Held here and by every running job, so a job still running at process exit keeps the
    // manager alive instead of touching a destroyed one.
    static const std::shared_ptr<AuthManager> shared = create (AuthConfig::fromEnvironment(), true, AuthServices::platform());
    return *shared;
}

std::shared_ptr<AuthManager> AuthManager::create (AuthConfig config, bool watch, AuthServices s)
{
    std::shared_ptr<AuthManager> manager (new AuthManager (std::move (config), watch, std::move (s)));
    registerForExit (manager);
    manager->start();
    return manager;
}

namespace
{
    struct LiveManagers
    {
        std::mutex lock;
        std::vector<std::weak_ptr<AuthManager>> all;
    };

    LiveManagers& liveManagers()
    {
        // Never destroyed: the exit handler reads it after static objects may be gone.
        static auto* live = new LiveManagers();
        return *live;
    }
} // namespace

void AuthManager::registerForExit (const std::shared_ptr<AuthManager>& manager)
{
    static const bool registered = []
    {
        // Exit handlers run in reverse order of registration. The transport's TLS library sets
        // up its own on first use, so it is brought up here first: ours then runs before it,
        // while a worker's connection can still be closed cleanly.
        HttpConnection::create();
        return std::atexit (endEveryManagerAtExit) == 0;
    }();
    juce::ignoreUnused (registered);

    auto& live = liveManagers();
    std::lock_guard<std::mutex> guard (live.lock);
    live.all.erase (std::remove_if (live.all.begin(), live.all.end(), [] (auto& w)
                                    { return w.expired(); }),
                    live.all.end());
    live.all.push_back (manager);
}

void AuthManager::endEveryManagerAtExit()
{
    std::vector<std::shared_ptr<AuthManager>> managers;

    {
        auto& live = liveManagers();
        std::lock_guard<std::mutex> guard (live.lock);

        for (auto& weak : live.all)
            if (auto manager = weak.lock())
                managers.push_back (std::move (manager));
    }

    for (auto& manager : managers)
        manager->endAtExit();
}

void AuthManager::endAtExit()
{
    // No new job, no running sign-in, no open request: a worker left inside the TLS library
    // while its exit handler tears it down crashes the process.
    lifetime->exiting = true;
    lifetime->shuttingDown = true;
    ++generation;
    registry.cancelAll();

    // Aborted requests return within a few tens of milliseconds; the bound only guards
    // against a keyring call that hangs.
    waitForWorkers (1000);

    // A watcher of the last release sees the jobs gone within a few milliseconds.
    const auto start = juce::Time::getMillisecondCounter();

    while (lifetime->runningWatchers.load() > 0 && juce::Time::getMillisecondCounter() - start < 200)
        juce::Thread::sleep (1);
}

AuthManager::AuthManager (AuthConfig c, bool watch, AuthServices s)
    : configuration (std::move (c)), services (std::move (s)), watchStore (watch)
{
}

AuthManager::~AuthManager()
{
    // Every job holds the manager, so none is running here and nothing needs waiting for.
    shutdown();
    stopTimer();
}

void AuthManager::start()
{
    auto stored = services.store->load();

    {
        std::lock_guard<std::mutex> guard (stateLock);
        refreshToken = stored.token;
        lastStoredToken = stored.token;

        if (refreshToken.isNotEmpty())
            state = AuthState::signedIn;
    }

    startWatch();

    if (stored.token.isNotEmpty())
    {
        spawn ([this]
               {
                   if (getAccessToken (false).isNotEmpty())
                       fetchProfile(); });
    }
}

void AuthManager::startWatch()
{
    // A timer started without a message loop would create JUCE's timer thread with nobody to
    // run its callbacks, and after the message system is gone it would outlive it.
    if (watchStore && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (services.watchPeriodMs);
}

//==============================================================================
void AuthManager::retain()
{
    std::lock_guard<std::mutex> guard (lifecycleLock);

    if (users++ == 0 && lifetime->shuttingDown.load() && ! lifetime->exiting.load())
    {
        registry.cancelled = false;
        lifetime->shuttingDown = false;
        startWatch();
    }
}

void AuthManager::release()
{
    std::lock_guard<std::mutex> guard (lifecycleLock);

    if (users <= 0)
    {
        jassertfalse; // a release without its retain
        return;
    }

    if (--users == 0)
        shutdown();
}

void AuthManager::shutdown()
{
    if (lifetime->shuttingDown.exchange (true))
        return;

    ++generation;
    stopTimer();

    {
        std::lock_guard<std::mutex> guard (stateLock);

        if (state == AuthState::pending)
        {
            state = stateAfterUnfinishedSignIn();
            pendingInfo = juce::var();
        }
    }

    if (lifetime->runningJobs.load() == 0)
        return;

    // The caller is usually the message thread (the last bridge going away), which must not wait
    // for network jobs. A watcher aborts the manager's requests if they outlast a second.
    std::weak_ptr<AuthManager> weak = weak_from_this();

    // From the destructor: the jobs no longer hold the manager, so there is nothing to abort.
    if (weak.expired())
        return;

    const int epoch = ++shutdownEpoch;
    auto life = lifetime;

    ++life->runningWatchers;

    const bool launched = launchDetached ([weak, life, epoch]
                                          {
                              // Counted until the very end: the manager may be released here.
                              struct Done
                              {
                                  Lifetime& l;
                                  ~Done() { --l.runningWatchers; }
                              } done { *life };

                              const auto start = juce::Time::getMillisecondCounter();

                              while (life->runningJobs.load() > 0 && juce::Time::getMillisecondCounter() - start < 1000)
                                  juce::Thread::sleep (5);

                              if (life->runningJobs.load() == 0)
                                  return;

                              if (auto manager = weak.lock())
                              {
                                  std::lock_guard<std::mutex> guard (manager->lifecycleLock);

                                  // A retain since then re-armed the manager; its requests are new.
                                  if (manager->shutdownEpoch == epoch && life->shuttingDown.load())
                                      manager->registry.cancelAll();
                              } });

    if (! launched)
        --life->runningWatchers;
}

bool AuthManager::waitForWorkers (int timeoutMs) const
{
    const auto start = juce::Time::getMillisecondCounter();

    while (lifetime->runningJobs.load() > 0)
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            break;

        juce::Thread::sleep (5);
    }

    return lifetime->runningJobs.load() == 0;
}

void AuthManager::spawn (std::function<void()> job)
{
    if (lifetime->shuttingDown.load() || lifetime->exiting.load())
        return;

    ++lifetime->runningJobs;
    auto self = shared_from_this();
    auto life = lifetime;

    const bool launched = launchDetached ([self, life, job = std::move (job)]() mutable
                                          {
                                                    job();
                                                    job = nullptr;
                                                    // The manager may end here; it must do so
                                                    // before the exit handler stops waiting.
                                                    self.reset();
                                                    --life->runningJobs; });

    if (! launched)
        --lifetime->runningJobs;
}

//==============================================================================
AuthState AuthManager::getState() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return state;
}

AuthState AuthManager::stateAfterUnfinishedSignIn() const
{
    return refreshToken.isNotEmpty() ? AuthState::signedIn : AuthState::signedOut;
}

void AuthManager::setState (AuthState newState, const juce::var& info)
{
    {
        std::lock_guard<std::mutex> guard (stateLock);
        state = newState;
        pendingInfo = newState == AuthState::pending ? info : juce::var();
        message = info.isObject() ? info.getProperty ("message", {}).toString() : juce::String();
    }

    notify();
}

bool AuthManager::setStateIfCurrent (int signInGeneration, AuthState newState, const juce::var& info)
{
    {
        std::lock_guard<std::mutex> guard (stateLock);

        if (generation.load() != signInGeneration)
            return false;

        state = newState;
        pendingInfo = newState == AuthState::pending ? info : juce::var();
        message = info.isObject() ? info.getProperty ("message", {}).toString() : juce::String();
    }

    notify();
    return true;
}

void AuthManager::notify()
{
    std::weak_ptr<AuthManager> weak = weak_from_this();
    auto life = lifetime;

    juce::MessageManager::callAsync ([weak, life]
                                     {
                                         auto manager = weak.lock();

                                         if (manager == nullptr || life->shuttingDown.load())
                                             return;

                                         auto object = manager->getStateObject();
                                         std::map<int, std::function<void (juce::var)>> copy;

                                         {
                                             std::lock_guard<std::mutex> guard (manager->stateLock);
                                             copy = manager->listeners;
                                         }

                                         for (auto& [id, listener] : copy)
                                             if (listener)
                                                 listener (object); });
}

int AuthManager::addListener (std::function<void (juce::var)> listener)
{
    std::lock_guard<std::mutex> guard (stateLock);
    const int id = nextListenerId++;
    listeners[id] = std::move (listener);
    return id;
}

void AuthManager::removeListener (int id)
{
    std::lock_guard<std::mutex> guard (stateLock);
    listeners.erase (id);
}

juce::var AuthManager::getStateObject() const
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    if (getEnv ("ZEMBROLINE_DEV_UI") == "1")
    {
        auto* fake = new juce::DynamicObject();
        fake->setProperty ("name", "Layout check");
        fake->setProperty ("email", "layout.check@example.com");
        fake->setProperty ("initial", "D");
        object->setProperty ("state", toText (AuthState::signedIn));
        object->setProperty ("user", juce::var (fake));
        object->setProperty ("configured", true);
        return result;
    }

    std::lock_guard<std::mutex> guard (stateLock);
    object->setProperty ("state", toText (state));

    if (state == AuthState::pending)
        if (auto* info = pendingInfo.getDynamicObject())
            for (auto& p : info->getProperties())
                object->setProperty (p.name, p.value);

    if (state == AuthState::signedIn)
        object->setProperty ("user", user);

    if (message.isNotEmpty())
        object->setProperty ("message", message);

    object->setProperty ("configured", configuration.clientId.isNotEmpty());
    return result;
}

} // namespace zb::net
