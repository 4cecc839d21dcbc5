// Ends a test program whose test runs past a bound, naming the test: a fault that spins (a thread waiting for work that never comes) fails in seconds, whether ctest runs the program a test at a time or an emulator runs it whole.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Seconds a test may take; the build gives more where sanitizers or an
// emulator slow the tests down.
#ifndef TOLVANIK_TEST_SECONDS
#define TOLVANIK_TEST_SECONDS 30
#endif

namespace {

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    ~Watchdog() override { stop(); }

    void OnTestStart(const ::testing::TestInfo& test) override {
        std::lock_guard<std::mutex> hold(lock_);
        name_ = std::string(test.test_suite_name()) + "." + test.name();
        deadline_ = Clock::now() + std::chrono::seconds(TOLVANIK_TEST_SECONDS);
        running_ = true;
        // Started with the first test, so that listing the tests starts no thread.
        if (!thread_.joinable()) thread_ = std::thread(&Watchdog::watch, this);
        wake_.notify_one();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> hold(lock_);
        running_ = false;
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override { stop(); }

private:
    using Clock = std::chrono::steady_clock;

    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void watch() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_) {
            if (running_ && Clock::now() >= deadline_) {
                std::fprintf(stderr, "%s still running after %d seconds: stopped\n", name_.c_str(),
                             TOLVANIK_TEST_SECONDS);
                std::fflush(stderr);
                std::_Exit(1);
            }
            if (running_) {
                wake_.wait_until(hold, deadline_);
            } else {
                wake_.wait(hold);
            }
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    std::string name_;
    Clock::time_point deadline_;
    bool running_ = false, done_ = false;
};

// Before main: the programs take GoogleTest's own main.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

}  // namespace
