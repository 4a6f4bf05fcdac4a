// Simulation-mode block transfers: the time to read and to write an 8 MB block through the
// board link (records into vorn.tst, response bytes from vorn.out), against dd moving the
// same bytes in the same run. Built and run by sim_transfer_bench.sh and limits_bench.sh.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/BoardLink.h"

namespace {

constexpr std::int32_t kSize = 8 * 1024 * 1024;
constexpr int kRounds = 5;

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One transfer on a fresh link, the end marker and file close included; best of kRounds.
// Each round starts without the previous vector file, as dd starts without its output:
// emptying a file of 16 MB costs the system more than writing one.
template <typename Op>
double best(Op op) {
    double result = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        ::unlink("vorn.tst");
        vorn::BoardLink link;
        auto t0 = std::chrono::steady_clock::now();
        link.startSimulation();
        op(link);
        link.shutDown();
        auto t1 = std::chrono::steady_clock::now();
        result = std::min(result, seconds(t0, t1));
    }
    return result;
}

// dd's own copy time (from its report on standard error), without its start-up; best of kRounds.
double ddTime(const std::string& operands) {
    double result = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        ::unlink("dd.bin");
        std::string command = "dd " + operands + " of=dd.bin bs=1M 2>&1";
        std::FILE* p = ::popen(command.c_str(), "r");
        if (p == nullptr) return -1;
        char line[512];
        double t = -1;
        while (std::fgets(line, sizeof line, p) != nullptr) {
            const char* copied = std::strstr(line, "copied, ");
            if (copied != nullptr) t = std::strtod(copied + 8, nullptr);
        }
        ::pclose(p);
        if (t < 0) return -1;
        result = std::min(result, t);
    }
    return result;
}

}  // namespace

int main() {
    // In BENCH_DIR when given (limits_bench.sh passes one in /dev/shm), else in /tmp.
    const char* dir = std::getenv("BENCH_DIR");
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/vorn-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::current_path(pattern);

    std::vector<std::uint8_t> data(kSize);
    for (std::int32_t i = 0; i < kSize; ++i) data[i] = static_cast<std::uint8_t>(i * 131u + 7u);
    {
        std::ofstream response("vorn.out", std::ios::binary);
        response.write(reinterpret_cast<const char*>(data.data()), kSize);
    }
    std::vector<std::uint8_t> buffer(kSize);

    double read = best([&](vorn::BoardLink& l) { l.readBlockAt(0, kSize, buffer.data()); });
    if (!std::equal(buffer.begin(), buffer.end(), data.begin())) std::printf("read-back differs!\n");
    double write = best([&](vorn::BoardLink& l) { l.writeBlockAt(data.data(), 0, kSize); });
    // The same bytes moved by dd: the read takes 8 MB in and puts 8 MB of requests out, the
    // write puts 16 MB of records out.
    double ddRead = ddTime("if=vorn.out");
    double ddWrite = ddTime("if=/dev/zero count=16");

    std::printf("8 MB block read in simulation:  %.4f s (8 MB of read requests out, 8 MB of responses in)\n", read);
    std::printf("8 MB block write in simulation: %.4f s (16 MB of data records out)\n", write);
    std::printf("dd if=vorn.out bs=1M (8 MB in, 8 MB out):   %.4f s\n", ddRead);
    std::printf("dd if=/dev/zero bs=1M count=16 (16 MB out): %.4f s\n", ddWrite);
    if (ddRead > 0 && ddWrite > 0) {
        std::printf("ratio read/dd:  %.2f (target <= 1.2)\n", read / ddRead);
        std::printf("ratio write/dd: %.2f (target <= 1.2)\n", write / ddWrite);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(pattern);
    return 0;
}
