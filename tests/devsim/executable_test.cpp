// tellwick-devsim as a program: started, its printed path opened, answers exchanged.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_side.h"
#include "protocol/frame.h"
#include "support/hex.h"

extern char** environ;

namespace tellwick::devsim {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::FromHex;
using tellwick::testing::Hex;
using testing::HostPort;

// The program running with its standard output on a pipe.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), TELLWICK_DEVSIM_PROGRAM);
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }

    // The next line of standard output, without its newline; empty at the end or on time-out.
    std::string ReadLine(std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Everything up to the end of the output.
    std::string ReadAll(std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::exchange(buffer_, {});
    }

    // The exit status, after SIGTERM if `stop`; -1 if the program did not end in time.
    int Wait(bool stop) {
        if (stop)
            kill(pid_, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

TEST(DevsimProgram, PrintsItsPathAndAnswersAVersionRequest) {
    Program program({"--version-answer", "1.2.10"});
    const std::string path = program.ReadLine();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
    HostPort host(path);
    host.Send(FromHex("AA BB 88 01 00 98"));
    EXPECT_EQ(Hex(host.ReadRaw(5s, 10)), "AA BB 0F 00 04 88 01 02 0A 9B");
    EXPECT_EQ(program.Wait(true), 0);
}

TEST(DevsimProgram, PrintsOneJsonLinePerUpdateAndWritesTheImageAndSummary) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("devsim-program-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto image_file = (dir / "image.bin").string();
    const auto summary_file = (dir / "summary.jsonl").string();
    Program program({"--updates", "1", "--erase-ms", "10", "--image-out", image_file, "--summary",
                     summary_file});
    const std::string path = program.ReadLine();
    HostPort host(path);
    const auto image = testing::TestImage(700);
    EXPECT_EQ(testing::RunUpdate(host, image, 1).back(), "Done");
    const std::string json = program.ReadLine();
    EXPECT_NE(json.find("\"image_size\":700"), std::string::npos) << json;
    EXPECT_NE(json.find("\"image_crc\":" + std::to_string(Crc16(image))), std::string::npos);
    EXPECT_NE(json.find("\"violations\":0"), std::string::npos);
    EXPECT_EQ(program.Wait(false), 0);  // it ends by itself after one update

    std::ifstream in(image_file, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, image);
    std::ifstream summary(summary_file);
    std::string line;
    std::getline(summary, line);
    EXPECT_EQ(line, json);
    std::filesystem::remove_all(dir);
}

TEST(DevsimProgram, ExitsWithStatusOneAfterAViolation) {
    Program program({});
    HostPort host(program.ReadLine());
    host.Send(FromHex("AA BB 88 01 00 99"));  // wrong check byte
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(program.Wait(true), 1);
}

TEST(DevsimProgram, RefusesABadCommandLine) {
    Program program({"--noise", "2"});
    EXPECT_EQ(program.Wait(false), 2);
}

TEST(DevsimProgram, HelpExplainsEveryOption) {
    Program program({"--help"});
    const std::string help = program.ReadAll();
    for (const char* option :
         {"--link",           "--updates",        "--image-out",   "--summary",
          "--help",           "--version-answer", "--temperature", "--erase-ms",
          "--reply-delay-ms", "--done-delay-ms",  "--baud",        "--seed",
          "--silent",         "--resend-same",    "--resend-back", "--noise",
          "--bad-check",      "--split",          "--junk",        "--drop-after-block"}) {
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(program.Wait(false), 0);
}

}  // namespace
}  // namespace tellwick::devsim
