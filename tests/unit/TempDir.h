// A temporary folder for one test, with small helpers to put and get whole files.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace vorn::test {

class TempDir {
public:
    // A new folder under the system's temporary folder; portable (also under Wine): the name
    // is random, and creating a folder that already exists fails, so the next name is tried.
    explicit TempDir(const char* prefix) {
        std::mt19937_64 random(std::random_device{}() ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && dir_.empty() && !error; ++attempt) {
            std::filesystem::path candidate = base / (std::string(prefix) + "-" + std::to_string(random() % 1000000000u));
            if (std::filesystem::create_directory(candidate, error)) dir_ = candidate;
        }
    }
    ~TempDir() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool made() const { return !dir_.empty(); }
    const std::filesystem::path& dir() const { return dir_; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path dir_;
};

}  // namespace vorn::test
