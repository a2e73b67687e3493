// Process, environment and text services of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace filmwick::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment(const char* name);

// The user's data folder: $XDG_DATA_HOME when set and absolute, else
// $HOME/.local/share. Nothing when neither can be found.
std::optional<std::string> data_home();

// The user's documents folder: the XDG documents folder, else $HOME/Documents.
std::optional<std::string> documents_folder();

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Full Unicode lower-casing of UTF-8 text (the Kelvin sign becomes "k").
std::string utf8_lower(std::string_view text);
// The same, appended to out.
void append_utf8_lower(std::string& out, std::string_view text);

// The text with every character spelled in ASCII where a spelling is known
// ("Amélie" becomes "Amelie"), others as "?". The text must be UTF-8.
std::string ascii_spelling(std::string_view text);

long process_id();

// Keeps freed memory in the process for the next allocation instead of
// handing large blocks back to the system at once, and with huge_pages asks
// for huge pages for the heap. A save that holds the diary as values builds
// several texts the size of the diary one after another and a tree of many
// small values; reusing pages and taking them 2 MiB at a time spares the
// system faulting in fresh small ones. A request that reads the diary a
// run at a time touches a few megabytes only, and each huge page that the
// system must clear whole costs it more than the small faults it saves.
void prepare_heap_for_one_request(bool huge_pages);

// Work that runs beside the caller's: on a thread of its own where one is
// to be had, else right away, before the constructor returns. wait(), or
// the destructor, waits for it to end.
class WorkBeside {
public:
    explicit WorkBeside(const std::function<void()>& work);
    ~WorkBeside() { wait(); }
    WorkBeside(const WorkBeside&) = delete;
    WorkBeside& operator=(const WorkBeside&) = delete;

    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Work on a thread of its own, or none at all where no thread is to be had:
// started() tells which. The destructor waits for the work to end.
class OwnThread {
public:
    explicit OwnThread(const std::function<void()>& work);
    ~OwnThread() {
        if (thread_.joinable()) thread_.join();
    }
    OwnThread(const OwnThread&) = delete;
    OwnThread& operator=(const OwnThread&) = delete;

    bool started() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// How many threads this process can run at once; at least 1.
std::size_t processor_count();

// Whole nanoseconds since 1970-01-01 00:00 UTC; 0 for a clock set before then.
std::uint64_t nanoseconds_since_epoch();

// A number from the kernel's random source, for a seed that no other
// process may learn; where the source fails, one made from the clock and the
// process.
std::uint64_t unforeseeable_number();

}  // namespace filmwick::platform
