// SIGINT and SIGTERM at random moments of a long simulation run: every time, the vector file
// is well formed with one end marker and holds a prefix of the records of a run that was not
// interrupted, each data file is either the one from before the run or the finished one (never
// a part), and no temporary file of a replacement is left: one that a killed run left beside
// d1.hex long ago (planted) is gone once d1.hex has been replaced. Bounded in count and time.
//   random_signals VORN [RUNS [SEED]]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "VectorFileCheck.h"

namespace fs = std::filesystem;

namespace {

const char* const kScript =
    "vhdlsim\n"
    "stat= 12345678\n"
    "writeblock 0 1f_ffff\n"
    "readblock d1.hex 0 f_ffff\n"
    "writeblock 20_0000 3f_ffff\n"
    "readblock d2.bin 0 1f_ffff\n"
    "fileconv d2.bin d3.hex\n"
    "sleep 5\n"
    "readbyte 10\n";
const char* const kDataFiles[] = {"d1.hex", "d2.bin", "d3.hex"};
const std::string kOld = "the file from before the run\n";
// What a run killed outright two hours ago left beside d1.hex.
const char* const kStale = ".d1.hex.vorn-Kil1ed";

// A file that is missing or cannot be opened gives an empty string, so a data file that vanished
// matches neither kOld nor finished content that has any bytes.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Runs vorn on the script in dir; with a delay, sends the signal after it. Returns the status.
int runVorn(const std::string& vorn, const fs::path& dir, int delayUs, int signalNumber) {
    // Text still buffered here would be copied into the child by fork and written a second time
    // when freopen flushes its stdout.
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        // The script and its outputs have relative names, so the working directory is what keeps
        // each run in its own folder. _exit leaves without running the parent's exit handlers in
        // the child.
        if (chdir(dir.c_str()) != 0) _exit(3);
        std::FILE* in = std::freopen("/dev/null", "r", stdin);
        std::FILE* out = std::freopen("/dev/null", "w", stdout);
        std::FILE* err = std::freopen("/dev/null", "w", stderr);
        (void)in, (void)out, (void)err;
        execl(vorn.c_str(), vorn.c_str(), "script.txt", static_cast<char*>(nullptr));
        _exit(4);
    }
    // A negative delay means no signal at all, while 0 sends it at once, perhaps before the exec
    // has happened.
    if (delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        kill(child, signalNumber);
    }
    int status = 0;
    // Waiting comes after the signal because a child that has already ended keeps its pid until it
    // is collected here, so the signal cannot reach another process that was given the same
    // number.
    waitpid(child, &status, 0);
    return status;
}

fs::path freshDir(const fs::path& base, int n) {
    fs::path dir = base / ("run" + std::to_string(n));
    fs::create_directories(dir);
    put(dir / "script.txt", kScript);
    for (const char* name : kDataFiles) put(dir / name, kOld);
    put(dir / kStale, "half a file");
    const auto old = fs::last_write_time(dir / kStale) - std::chrono::hours(2);
    fs::last_write_time(dir / kStale, old);
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: random_signals VORN [RUNS [SEED]]\n");
        return 2;
    }
    const std::string vorn = fs::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 60;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : static_cast<unsigned>(std::random_device{}());
    std::printf("random_signals: %d runs, seed %u\n", runs, seed);
    std::mt19937 random(seed);

    const fs::path base = fs::temp_directory_path() / ("vorn-signals-" + std::to_string(getpid()));
    fs::remove_all(base);

    // The run left alone gives the finished files and the whole record stream.
    const fs::path reference = freshDir(base, -1);
    auto started = std::chrono::steady_clock::now();
    const int refStatus = runVorn(vorn, reference, -1, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(refStatus) || WEXITSTATUS(refStatus) != 0) {
        std::printf("FAIL: the uninterrupted run ended with status %d\n", refStatus);
        return 1;
    }
    const std::string records = slurp(reference / "vorn.tst");
    if (!vorn::check::vectorFileProblem(records).empty()) {
        std::printf("FAIL: the uninterrupted run's vector file: %s\n", vorn::check::vectorFileProblem(records).c_str());
        return 1;
    }
    if (fs::exists(reference / kStale)) {
        std::printf("FAIL: the uninterrupted run left the stale temporary beside d1.hex\n");
        return 1;
    }
    std::string finished[3];
    for (int i = 0; i < 3; ++i) finished[i] = slurp(reference / kDataFiles[i]);
    std::printf("random_signals: an uninterrupted run takes %lld ms\n", static_cast<long long>(took / 1000));

    int failures = 0;
    int interrupted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::uniform_int_distribution<long long> when(0, took + took / 10);
    for (int n = 0; n < runs && std::chrono::steady_clock::now() < deadline; ++n) {
        const fs::path dir = freshDir(base, n);
        const int signalNumber = (random() & 1) != 0 ? SIGINT : SIGTERM;
        const int delay = static_cast<int>(when(random));
        const int status = runVorn(vorn, dir, delay, signalNumber);
        std::string problem;
        const bool byTheSignal = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signalNumber;
        const bool finishedFirst = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Before main installs its handlers the signal's default ends the process; nothing is
        // open then.
        const bool beforeHandlers = WIFSIGNALED(status) && WTERMSIG(status) == signalNumber && !fs::exists(dir / "vorn.tst");
        if (!byTheSignal && !finishedFirst && !beforeHandlers) problem = "exit status " + std::to_string(status);
        if (byTheSignal) ++interrupted;
        if (fs::exists(dir / "vorn.tst")) {
            const std::string got = slurp(dir / "vorn.tst");
            const std::string form = vorn::check::vectorFileProblem(got);
            if (!form.empty()) {
                problem += "; vorn.tst: " + form;
            } else if (got.size() > records.size() || records.compare(0, got.size() - 4, got, 0, got.size() - 4) != 0) {
                problem += "; vorn.tst is not a prefix of the uninterrupted records";
            } else if (finishedFirst && got != records) {
                problem += "; a finished run's vorn.tst differs";
            }
        }
        for (int i = 0; i < 3; ++i) {
            const std::string got = slurp(dir / kDataFiles[i]);
            if (got != kOld && got != finished[i]) problem += std::string("; ") + kDataFiles[i] + " is neither old nor finished";
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name == kStale && slurp(dir / kDataFiles[0]) != finished[0]) continue;  // not replaced yet
            if (name.find(".vorn-") != std::string::npos) problem += "; left " + name;
        }
        if (!problem.empty()) {
            ++failures;
            std::printf("FAIL run %d (%s after %d us): %s\n", n, signalNumber == SIGINT ? "SIGINT" : "SIGTERM", delay,
                        problem.c_str());
        }
        fs::remove_all(dir);
    }
    fs::remove_all(base);
    std::printf("random_signals: %d interrupted by the signal, %d failed\n", interrupted, failures);
    return failures == 0 ? 0 : 1;
}
