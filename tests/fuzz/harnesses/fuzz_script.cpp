// The script interpreter on any input: in simulation mode and on the board model (each board,
// with or without one of its faults), every input in a fresh folder, with budgets of lines,
// time and port accesses and no programs started or sleeps slept.
// Input: one byte choosing the mode, then the script.
// Properties: no crash or undefined behaviour; a vector file is well formed with exactly one
// end marker (unless it could not be written in full); no descriptor is left open; no
// temporary file of a data file replacement is left behind.
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzRun.h"
#include "board/ports/PortBackend.h"
#include "board/PortFactory.h"
#include "runner/ScriptRunner.h"

namespace {

constexpr std::uint64_t kLineBudget = 400;
constexpr std::uint64_t kPortBudget = 1000000;
constexpr rlim_t kFileLimit = 32u << 20;
constexpr const char* kFaults[] = {"",          ",noboard",  ",noepp",      ",nowait",     ",busy",
                                   ",epptimeout", ",initn-stuck", ",done-never", ",done-early=300",
                                   ",readback-mismatch=10", ",transfer-fail=5", ",badstatus",
                                   ",la-nomarker", ",la-nocapture", ",i2c-notready", ",la-datawidth=16"};
constexpr const char* kBoards[] = {"model:xsv300", "model:xsv300", "model:xsv800", "model:xsb"};

std::uint64_t portAccesses = 0;

// Counts every register access of both slots against one budget.
class BudgetPort final : public vorn::PortBackend {
public:
    explicit BudgetPort(std::unique_ptr<vorn::PortBackend> inner) : inner_(std::move(inner)) {}
    std::uint8_t read8(std::uint32_t port) override {
        spend(1);
        return inner_->read8(port);
    }
    void write8(std::uint32_t port, std::uint8_t value) override {
        spend(1);
        inner_->write8(port, value);
    }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        spend(count);
        inner_->readBlock8(port, data, count);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        spend(count);
        inner_->writeBlock8(port, data, count);
    }
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        spend(words);
        inner_->readBlock32(port, data, words);
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        spend(words);
        inner_->writeBlock32(port, data, words);
    }
    void release() override { inner_->release(); }

private:
    static void spend(std::uint64_t n) {
        portAccesses += n;
        if (portAccesses > kPortBudget) throw fuzz::BudgetSpent{};
    }
    std::unique_ptr<vorn::PortBackend> inner_;
};

void setUp() {
    fuzz::quietConsole();
    // The data files and the vector file stay small; a write past the limit fails as on a
    // full disk, which vorn reports.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = kFileLimit;
    limit.rlim_max = kFileLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const bool simulation = (mode & 3) == 0;
    std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
    if (simulation) script = "vhdlsim\n" + script;

    const std::size_t descriptors = fuzz::openDescriptors();
    {
        fuzz::FreshFolder folder;
        fuzz::writeWholeFile("script.txt", script);
        vorn::runner.portSettings.spec =
            std::string(kBoards[mode & 3]) + kFaults[(mode >> 2) % (sizeof kFaults / sizeof kFaults[0])];
        // In simulation no port is touched, so none is made (a model costs its 2 MB of RAM).
        if (!simulation) {
            std::string error;
            auto library = vorn::openPortBackend(vorn::runner.portSettings, false, error);
            auto direct = vorn::openPortBackend(vorn::runner.portSettings, true, error);
            if (!library || !direct) fuzz::finding("the model port could not be opened: " + error);
            vorn::runner.attachPorts(std::make_unique<BudgetPort>(std::move(library)),
                                     std::make_unique<BudgetPort>(std::move(direct)));
        }
        portAccesses = 0;
        try {
            fuzz::RunScope scope(kLineBudget);
            vorn::runner.runScript("script.txt");
            vorn::runner.shutDown();
        } catch (const fuzz::RunEnded&) {
        } catch (const fuzz::BudgetSpent&) {
        }
        fuzz::resetRunner();

        // A script that names vorn.tst may have written a data file over it.
        bool exists = false;
        const std::string vector = fuzz::readWholeFile("vorn.tst", exists);
        if (exists && script.find("tst") == std::string::npos && vector.size() + (1u << 17) < kFileLimit) {
            const std::string problem = fuzz::vectorFileProblem(vector);
            if (!problem.empty()) fuzz::finding("vorn.tst: " + problem);
        }
        // (A script may name a data file like a temporary one itself.)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            if (script.find("vorn-") == std::string::npos &&
                entry.path().filename().string().find(".vorn-") != std::string::npos) {
                fuzz::finding("a replacement's temporary file was left: " + entry.path().string());
            }
        }
    }
    const std::size_t after = fuzz::openDescriptors();
    if (after != descriptors) {
        fuzz::finding("descriptors open before " + std::to_string(descriptors) + ", after " + std::to_string(after));
    }
    return 0;
}
