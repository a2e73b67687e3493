// What the diary's private folder keeps of the last index.html known to be
// the page of films.js: the hashes and sizes of both files then, and the
// hash of what else made the page. A read whose files still have those
// hashes knows the page holds without reading it into cards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diary/diary.h"
#include "platform/file_system.h"

namespace filmwick {

// The name of the record in the private folder.
inline constexpr std::string_view page_record_name = "page-record.json";

// A 128-bit hash of bytes given a piece at a time, the same in every run
// (XXH3, unseeded). It tells a file from another of the same size by
// chance, not against someone who makes one to meet it: a record that is
// met so only leaves a page unbuilt that its maker could have written.
class BytesHash {
public:
    BytesHash();
    ~BytesHash();
    BytesHash(BytesHash&&) noexcept;
    BytesHash& operator=(BytesHash&&) noexcept;

    // Starts over with no bytes.
    void reset();
    void add(std::string_view bytes);
    // Marks the bytes as not all seen, so that the hash stands for nothing.
    void spoil() { spoilt_ = true; }
    bool spoilt() const { return spoilt_; }
    std::uint64_t size() const { return size_; }
    // The hash in 32 lower-case hexadecimal digits; empty when spoilt.
    std::string hex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t size_ = 0;
    bool spoilt_ = false;
};

// A reader that hands every byte it reads to a hash as well.
class HashingReader final : public platform::FileReader {
public:
    HashingReader(platform::FileReader& file, BytesHash& hash) : file_(file), hash_(hash) { hash_.reset(); }
    platform::IoResult<std::size_t> read(std::span<char> room) override;

private:
    platform::FileReader& file_;
    BytesHash& hash_;
};

struct PageRecord {
    std::string films;  // hash of films.js
    std::uint64_t films_size = 0;
    std::string page;  // hash of index.html
    std::uint64_t page_size = 0;
    std::string made;  // hash of the template, the author's markup and the page's path
};

// The hash of what makes the page beside its films.
std::string page_made_hash(std::string_view page_path, std::string_view author_markup);

// The diary's record, when there is one and it reads as a record; any
// other file is no record.
std::optional<PageRecord> read_page_record(const Diary& diary);

// The hash of a file's bytes, read a piece at a time; spoilt when it cannot
// be read.
BytesHash hash_of_file(const std::string& path);

// Records index.html, as it is now, as the page of films.js with the bytes
// films hashed. Nothing is recorded for a spoilt hash or a page that cannot
// be read; a record that cannot be written is left: it only saves work.
void record_page(const Diary& diary, const std::string& page_path, const BytesHash& films,
                 std::string_view author_markup);

}  // namespace filmwick
