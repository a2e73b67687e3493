// An in-memory disk that fails or "crashes" at a chosen operation, for the
// journal's crash tests. It keeps what a real disk keeps across a power cut:
// file contents only once flushed, names in a folder only once the folder is
// flushed. A crash drops everything else.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace filmwick::testing {

class FaultDisk final : public platform::FileSystem {
public:
    enum class Fault { fail, crash };

    // The operation with this number (1 for the next one) fails; with
    // Fault::crash every later operation fails too, until crash().
    void inject(Fault fault, int operation);
    void clear_fault() { fault_at_ = 0; }
    // Operations counted so far: writes, flushes, renames, removals, copies,
    // folder creations.
    int operations() const { return count_; }
    // The power cut: only durable contents and names survive.
    void crash();
    bool crashed() const { return down_; }

    platform::IoResult<std::string> read_file(const std::string& path) override;
    platform::IoResult<void> write_file_synced(const std::string& path, std::string_view bytes) override;
    platform::IoResult<void> rename_file(const std::string& from, const std::string& to) override;
    platform::IoResult<void> sync_folder(const std::string& path) override;
    platform::IoResult<void> remove_file(const std::string& path) override;
    platform::IoResult<void> create_folders(const std::string& path) override;
    platform::IoResult<std::vector<std::string>> list_folder(const std::string& path) override;
    platform::EntryKind kind_of(const std::string& path) override;
    bool entry_exists(const std::string& path) override;
    // The disk has no links.
    bool entry_is_no_link(const std::string& path) override { return entry_exists(path); }
    platform::IoResult<std::string> real_path(const std::string& path) override;
    platform::IoResult<void> copy_file(const std::string& from, const std::string& to) override;

private:
    struct File {
        std::string data;     // what a reader sees now
        std::string durable;  // what survives a crash
    };

    // Counts one operation; false when it is the one that fails.
    bool step();
    platform::IoResult<void> refused() const;

    std::map<std::string, int> names_;          // path -> file, as seen now
    std::map<std::string, int> durable_names_;  // path -> file, after a crash
    std::map<int, File> files_;
    std::set<std::string> folders_{"/"};  // folders are durable once made
    int next_file_ = 1;
    int count_ = 0;
    int fault_at_ = 0;
    Fault fault_ = Fault::fail;
    bool down_ = false;
};

}  // namespace filmwick::testing
