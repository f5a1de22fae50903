// The queue in front of standard error, against a pipe filled to capacity that the test reads
// only when it chooses.
#include "queued_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "support/wait_for.h"

namespace tellwick::cli {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::WaitFor;

// What a stream of data tells elsewhere, from the sink's writer thread.
class NoticeSink final : public OutputSink {
public:
    void Write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        text_ += text;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

class FullPipe {
public:
    FullPipe() {
        // As the tool does: a writer left behind sees EPIPE once the pipe goes, not a signal.
        signal(SIGPIPE, SIG_IGN);
        if (pipe2(ends_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        // Filled to the last byte while nothing waits, then blocking again for the sink.
        fcntl(ends_[1], F_SETFL, O_NONBLOCK);
        const char byte = 'x';
        while (write(ends_[1], &byte, 1) == 1) ++filler_;
        fcntl(ends_[1], F_SETFL, 0);
    }
    ~FullPipe() {
        close(ends_[0]);  // a writer still inside write() on the other end gets EPIPE
        if (ends_[1] >= 0)
            close(ends_[1]);
    }
    // The write end stays open for good: a writer left behind may still be inside write() on
    // it, as the tool's may be on standard error until the process ends, and closing it under
    // that call would be a race of the test's own.
    void LeaveWriteEndOpen() { ends_[1] = -1; }
    int write_end() const { return ends_[1]; }
    // Reads until `text` has arrived after the filler; false on time-out.
    bool ReadUntil(const std::string& part, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (read_.find(part) == std::string::npos) {
            pollfd p{ends_[0], POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(ends_[0], buffer, sizeof buffer);
            if (n > 0)
                read_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // What the sink wrote: all that was read after the filler.
    std::string written() const { return read_.substr(filler_); }

private:
    int ends_[2] = {-1, -1};
    std::size_t filler_ = 0;
    std::string read_;
};

// Line `i` of the test, 64 bytes with its newline.
std::string TestLine(int i) {
    char number[12];
    std::snprintf(number, sizeof number, "%04d", i);
    return "line " + std::string(number) + " " + std::string(53, '0') + "\n";
}

TEST(QueuedSinkTest, WhatTheFullQueueCannotTakeIsDroppedWholeAndCountedWhenOutputFlows) {
    FullPipe pipe;
    QueuedSink sink(pipe.write_end());
    // 2000 lines of 64 bytes while nothing is read: the first 1024 fill the 64 KiB queue.
    for (int i = 0; i < 2000; ++i) sink.Write(TestLine(i));
    const std::string notice =
        "tellwick-cli: 976 lines (62464 bytes) of output were dropped: standard error took "
        "nothing\n";
    ASSERT_TRUE(pipe.ReadUntil(notice, 10s)) << pipe.written().size();
    sink.Write(TestLine(2000));
    ASSERT_TRUE(pipe.ReadUntil(TestLine(2000), 10s));
    std::string expected;
    for (int i = 0; i < 1024; ++i) expected += TestLine(i);
    expected += notice + TestLine(2000);
    EXPECT_EQ(pipe.written(), expected);
    EXPECT_TRUE(sink.Drain(1s));
    EXPECT_EQ(sink.error(), 0);
}

TEST(QueuedSinkTest, AStreamOfDataTellsWhatItDroppedElsewhereOnceItTakesOutputAgain) {
    FullPipe pipe;
    NoticeSink notices;
    QueuedSink sink(pipe.write_end(), "standard output", &notices);
    for (int i = 0; i < 2000; ++i) sink.Write(TestLine(i));
    ASSERT_TRUE(pipe.ReadUntil(TestLine(1023), 10s)) << pipe.written().size();
    const std::string notice =
        "tellwick-cli: 976 lines (62464 bytes) of output were dropped: standard output took "
        "nothing\n";
    ASSERT_TRUE(WaitFor([&] { return notices.text() == notice; }, 10s)) << notices.text();
    sink.Write(TestLine(2000));
    ASSERT_TRUE(pipe.ReadUntil(TestLine(2000), 10s));
    // The stream holds its own lines alone, the gap where the dropped ones were.
    std::string expected;
    for (int i = 0; i < 1024; ++i) expected += TestLine(i);
    EXPECT_EQ(pipe.written(), expected + TestLine(2000));
    EXPECT_TRUE(sink.Drain(1s));
    EXPECT_TRUE(sink.dropped_any());
    EXPECT_EQ(notices.text(), notice);
}

TEST(QueuedSinkTest, WhatAStalledStreamOfDataNeverTookIsCountedOnceAtTheEnd) {
    FullPipe pipe;
    NoticeSink notices;
    {
        QueuedSink sink(pipe.write_end(), "standard output", &notices);
        for (int i = 0; i < 3; ++i) sink.Write(TestLine(i));
        EXPECT_FALSE(sink.Drain(100ms));
        const QueuedSink::Unwritten unwritten = sink.TakeUnwritten();
        EXPECT_EQ(unwritten.lines, 3u);
        EXPECT_EQ(unwritten.bytes, 192u);
        EXPECT_FALSE(sink.dropped_any());
    }  // the writer, stuck in write(), is left behind
    EXPECT_EQ(notices.text(), "");
    pipe.LeaveWriteEndOpen();
}

TEST(QueuedSinkTest, ACountAfterAPartLineStartsALineOfItsOwn) {
    FullPipe pipe;
    QueuedSink sink(pipe.write_end());
    sink.Write("\r[####    ] 40%");  // a progress bar, no line end
    sink.Write(std::string(QueuedSink::kCapacity, '#'));
    const std::string notice =
        "\ntellwick-cli: 0 lines (65536 bytes) of output were dropped: standard error took "
        "nothing\n";
    ASSERT_TRUE(pipe.ReadUntil(notice, 10s)) << pipe.written().size();
    EXPECT_EQ(pipe.written(), "\r[####    ] 40%" + notice);
}

TEST(QueuedSinkTest, TheEndDoesNotWaitForeverForAReaderThatNeverComes) {
    FullPipe pipe;
    const auto start = std::chrono::steady_clock::now();
    {
        QueuedSink sink(pipe.write_end());
        sink.Write("nobody reads this\n");
        EXPECT_FALSE(sink.Drain(100ms));
    }  // the writer, stuck in write(), is left behind
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    pipe.LeaveWriteEndOpen();
}

}  // namespace
}  // namespace tellwick::cli
