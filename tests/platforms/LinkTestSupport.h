/*
 * Gives the link tests a shared base: a recorder for the message ids a link posts, and a fixture
 * that builds a scratch database, a service form connected to it and a data module on top. SetUp
 * keeps that order because the form needs the database's connection string and the module needs
 * the form. Env writes a link's ini into the temp dir and returns surroundings whose notify feeds
 * the recorder and whose cache hands out the module. Settle then pumps the Qt event loop and
 * flushes user states until a test's condition holds.
 */
#pragma once
// What the link tests share: a recorder of the messages a link posts, a data module
// on a scratch database, and the link's surroundings pointing at both.
#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"
#include "platforms/PlatformLinkEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace zoxtest {

class MessageRecorder {
public:
    // notify_all after each post wakes every WaitFor so it can recount.
    void Post(uint32_t message)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(message);
        m_cond.notify_all();
    }
    std::size_t Count(uint32_t message) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::size_t n = 0;
        for (uint32_t m : m_messages)
            n += m == message;
        return n;
    }
    // Counts are cumulative, so messages posted before the call count too. It returns false if
    // fewer than `count` have arrived after `ms` milliseconds.
    bool WaitFor(uint32_t message, std::size_t count = 1, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            std::size_t n = 0;
            for (uint32_t m : m_messages)
                n += m == message;
            return n >= count;
        });
    }

private:
    // mutable so the const Count can still take the lock.
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<uint32_t> m_messages;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<ScratchDatabase>();
        service = std::make_unique<TNetTcpServiceForm>(db->connectionString());
        ASSERT_EQ(0, service->ConnectDatabase());
        dm = std::make_unique<TZoxDataModule>(service.get());
        ASSERT_EQ(0, dm->AttachResult());
    }

    // The cache lambda captures a raw pointer to the module the fixture owns, so the returned env
    // must not outlive the fixture. The 2000/1000 ms limits keep failing links quick.
    ST_PLATFORM_LINK_ENV Env(const std::string &iniName, const std::string &ini)
    {
        dir.write(iniName, ini);
        ST_PLATFORM_LINK_ENV env;
        env.configPath = (dir.path() / iniName).string();
        env.notify = [this](uint32_t m) { recorder.Post(m); };
        TZoxDataModule *module = dm.get();
        env.cache = [module] { return module; };
        env.databaseConnection = db->connectionString();
        env.connectTimeoutMs = 2000;
        env.stallTimeoutMs = 1000;
        return env;
    }

    // Lets the link's slices on the event loop run and the kept rows be written, as the
    // console's window thread does, until `done` holds (at most 10 s).
    bool Settle(const std::function<bool()> &done)
    {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static.
        static int argc = 1;
        static char name[] = "platforms_tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv); // kept to the end of the process
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Each turn runs events for at most 10 ms, then writes the kept rows, and only then
            // checks `done`, so the condition sees written rows.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            dm->FlushUserStates();
            if (done())
                return true;
        }
        return false;
    }

    void AddUser(const std::string &number, const std::string &name, int regState = 1)
    {
        // regState defaults to 1. number and name are pasted between single quotes as given.
        db->exec("INSERT INTO zox_system_user(userNumber, displayName, regState) VALUES('" + number + "', '" + name +
                 "', " + std::to_string(regState) + ")");
    }

    // Destroyed in reverse order: the module before the form, the form before the database, with
    // the recorder and dir last.
    TempDir dir;
    MessageRecorder recorder;
    std::unique_ptr<ScratchDatabase> db;
    std::unique_ptr<TNetTcpServiceForm> service;
    std::unique_ptr<TZoxDataModule> dm;
};

} // namespace zoxtest
