/*
 * Simulates a disk with two views of its state: what a reader sees now and what would outlast a
 * power cut. Paths lead to numbered files, so names and contents become durable separately,
 * contents by the flush in a write and names by syncing their folder. Operations that change
 * something pass through step(), which counts them and decides when the injected fault strikes. A
 * test injects a fault, runs the code until it fails, calls crash() and then looks at what is
 * left.
 */
#include "support/fault_disk.h"

#include <cerrno>

#include "diary/disk.h"

namespace filmwick::testing {

namespace {

std::unexpected<platform::IoError> error(int code) { return std::unexpected(platform::io_error(code)); }

}  // namespace

// Counting starts from the operations already done: with count_ at 3, operation 1 sets fault_at_
// to 4, which the next step() reaches.
void FaultDisk::inject(Fault fault, int operation) {
    fault_ = fault;
    fault_at_ = count_ + operation;
}

void FaultDisk::crash() {
    names_ = durable_names_;
    std::map<int, File> surviving;
    // Files without a durable name are dropped. One whose name was synced but whose contents never
    // were comes back empty.
    for (const auto& [path, id] : names_) surviving[id] = File{files_[id].durable, files_[id].durable};
    files_ = std::move(surviving);
    down_ = false;
    fault_at_ = 0;
}

bool FaultDisk::step() {
    if (down_) return false;
    ++count_;
    // The count is at least 1 here, so a fault_at_ of 0 never matches. It also moves past the
    // fault, so Fault::fail strikes only once.
    if (count_ != fault_at_) return true;
    if (fault_ == Fault::crash) down_ = true;
    return false;
}

platform::IoResult<void> FaultDisk::refused() const { return error(EIO); }

// Reading takes no step, so extra reads don't shift the operation a fault is aimed at.
platform::IoResult<std::string> FaultDisk::read_file(const std::string& path) {
    if (down_) return error(EIO);
    auto name = names_.find(path);
    if (name == names_.end()) return error(folders_.contains(path) ? EISDIR : ENOENT);
    return files_.at(name->second).data;
}

platform::IoResult<void> FaultDisk::write_file_synced(const std::string& path, std::string_view bytes) {
    if (down_) return refused();
    if (!folders_.contains(parent_folder(path))) return error(ENOENT);
    // Two points of failure: the write itself, then the flush.
    bool written = step();
    auto name = names_.find(path);
    int id = name != names_.end() ? name->second : next_file_++;
    // The name appears even when the write fails, but it outlasts a crash only if it was already
    // durable or its folder is synced later.
    names_[path] = id;
    File& file = files_[id];
    if (!written) {
        // Half of the new bytes replace the old ones, 5 of 10 for instance. The durable copy is
        // untouched, so a crash brings the earlier contents back.
        file.data = std::string(bytes.substr(0, bytes.size() / 2));  // a torn write
        return refused();
    }
    file.data = std::string(bytes);
    // If the flush fails, readers see the new contents in full while a crash still returns the old
    // ones.
    if (!step()) return refused();
    file.durable = file.data;
    return {};
}

platform::IoResult<void> FaultDisk::rename_file(const std::string& from, const std::string& to) {
    if (!step()) return refused();
    auto name = names_.find(from);
    if (name == names_.end()) return error(ENOENT);
    // Only the current name moves. A file replaced at the target stays in files_, because a
    // durable name may still lead to it after a crash.
    names_[to] = name->second;
    names_.erase(from);
    return {};
}

platform::IoResult<void> FaultDisk::sync_folder(const std::string& path) {
    if (!step()) return refused();
    if (!folders_.contains(path)) return error(ENOENT);
    // Clearing first makes removals and renames away durable too. After a rename from one folder
    // to another, syncing only the old folder and then crashing loses the file, as neither name is
    // durable.
    std::erase_if(durable_names_, [&](const auto& entry) { return parent_folder(entry.first) == path; });
    for (const auto& [name, id] : names_)
        if (parent_folder(name) == path) durable_names_[name] = id;
    return {};
}

platform::IoResult<void> FaultDisk::remove_file(const std::string& path) {
    if (!step()) return refused();
    if (names_.erase(path) == 0) return error(ENOENT);
    return {};
}

platform::IoResult<void> FaultDisk::create_folders(const std::string& path) {
    // A folder that already exists costs no operation.
    if (folders_.contains(path)) return down_ ? refused() : platform::IoResult<void>{};
    if (!step()) return refused();
    for (std::string folder = path; !folder.empty() && !folders_.contains(folder); folder = parent_folder(folder)) {
        if (names_.contains(folder)) return error(EEXIST);
        folders_.insert(folder);
    }
    return {};
}

platform::IoResult<std::vector<std::string>> FaultDisk::list_folder(const std::string& path) {
    if (down_) return error(EIO);
    if (!folders_.contains(path)) return error(ENOENT);
    std::vector<std::string> entries;
    // The root's own slash is the separator, so one character goes; for "/a" three go, turning
    // "/a/x" into "x".
    auto child_name = [&](const std::string& child) { return child.substr(path == "/" ? 1 : path.size() + 1); };
    for (const auto& [name, id] : names_)
        if (parent_folder(name) == path) entries.push_back(child_name(name));
    for (const auto& folder : folders_)
        if (folder != path && parent_folder(folder) == path) entries.push_back(child_name(folder));
    return entries;
}

platform::EntryKind FaultDisk::kind_of(const std::string& path) {
    if (names_.contains(path)) return platform::EntryKind::file;
    if (folders_.contains(path)) return platform::EntryKind::folder;
    return platform::EntryKind::missing;
}

bool FaultDisk::entry_exists(const std::string& path) { return kind_of(path) != platform::EntryKind::missing; }

platform::IoResult<std::string> FaultDisk::real_path(const std::string& path) {
    if (!entry_exists(path)) return error(ENOENT);
    return path;
}

platform::IoResult<void> FaultDisk::copy_file(const std::string& from, const std::string& to) {
    auto bytes = read_file(from);
    if (!bytes) return std::unexpected(bytes.error());
    // A copy therefore counts as two operations, the write and the flush, and can be torn like any
    // other write.
    return write_file_synced(to, *bytes);
}

}  // namespace filmwick::testing
