// The program that `run` starts ends with vorn, also when vorn is killed outright and no
// handler of its own can pass a signal on. This test adopts the orphaned program (a child
// subreaper), so it can see how that program ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "TempDir.h"

namespace vorn::test {
namespace {

#ifdef VORN_BINARY
// Every wait here is for an event; the bound only ends a test whose program hangs.
constexpr auto kDeadline = std::chrono::seconds(60);

// The name the kernel shows for a process, empty once it is gone.
std::string commandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Waits for the child to end, at most the given time; the wait status, or -1.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(RunCommand, TheProgramEndsWhenVornIsKilled) {
    TempDir dir("vorn-run-kill");
    ASSERT_TRUE(dir.made());
    dir.put("script.txt", "run sh child.sh\nprint nigdy\n");
    // The shell becomes the long program itself, so its pid is the one run waits for.
    dir.put("child.sh", "echo $$ > child.pid\nexec sleep 30\n");
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));

    pid_t vorn = fork();
    ASSERT_GE(vorn, 0);
    if (vorn == 0) {
        if (chdir(dir.dir().c_str()) != 0) _exit(3);
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        execl(VORN_BINARY, VORN_BINARY, "--port", "model:xsv300", "script.txt", static_cast<char*>(nullptr));
        _exit(4);
    }
    pid_t program = 0;
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (program == 0 && std::chrono::steady_clock::now() < end) {
        std::ifstream in(dir.path("child.pid"));
        if (!(in >> program)) {
            program = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_GT(program, 0) << "the program never started";
    // The long program is running once sleep has replaced the shell: its name shows.
    while (commandName(program) != "sleep" && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(commandName(program), "sleep") << "the shell never became the program";

    kill(vorn, SIGKILL);
    int vornStatus = waitFor(vorn, kDeadline);
    EXPECT_TRUE(WIFSIGNALED(vornStatus) && WTERMSIG(vornStatus) == SIGKILL) << vornStatus;

    int status = waitFor(program, kDeadline);
    if (status == -1) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        FAIL() << "the program went on running after vorn was killed";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}
#endif

}  // namespace
}  // namespace vorn::test
