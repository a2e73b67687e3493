// What the diary's private folder keeps of the last index.html known to be
// the page of films.js: the hashes and sizes of both files then, and the
// hash of what else made the page. A read whose files still have those
// hashes knows the page holds without reading it into cards.
#pragma once

#include <cstddef>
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
    // Makes the hash one of the key's bytes as well (XXH3 with the key as
    // its secret, of at least key_size bytes), from the next reset on: bytes
    // made to meet it must be made knowing the key.
    static constexpr std::size_t key_size = 192;
    void use_key(std::string key);
    // The key's bytes; empty for the hash without one.
    const std::string& key() const;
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

// A new key for a BytesHash, from the system's random source.
std::string new_hash_key();

// A reader that hands the bytes it reads to a hash as well: those before
// the offset half to first, the others to second. Bytes passed over are
// hashed by neither. Both hashes start over.
class HashingReader final : public platform::FileReader {
public:
    HashingReader(platform::FileReader& file, BytesHash& hash);
    HashingReader(platform::FileReader& file, BytesHash& first, BytesHash& second, std::uint64_t half);
    platform::IoResult<std::size_t> read(std::span<char> room) override;
    platform::IoResult<void> skip(std::uint64_t bytes) override;

private:
    platform::FileReader& file_;
    BytesHash& first_;
    BytesHash& second_;
    std::uint64_t half_;
    std::uint64_t offset_ = 0;
};

// The pieces a page of this size is read in: a small page in small ones,
// since each piece's room is fresh memory the system must fault in, for a
// few bytes each.
inline std::size_t page_piece_size(std::uint64_t size) {
    return size < (std::uint64_t{1} << 20) ? std::size_t{1} << 16 : std::size_t{1} << 20;
}

// A page is hashed as its two halves, the first up to half its size, so
// that two threads can each hash the half they read: the page's hash is the
// hash of theirs. Empty when either is spoilt.
inline std::uint64_t page_half(std::uint64_t size) { return size / 2; }
std::string page_hash(const BytesHash& first, const BytesHash& second);

// The hash and size of the page at the path, its halves hashed here; an
// empty hash when it cannot be read.
struct PageHash {
    std::string hex;
    std::uint64_t size = 0;
};
PageHash hash_of_page(const std::string& path);

struct PageRecord {
    std::string films;  // hash of films.js
    std::uint64_t films_size = 0;
    std::string page;  // hash of index.html
    std::uint64_t page_size = 0;
    std::string made;  // page_made_hash
    // The key films was hashed with: whoever writes films.js without reading
    // the private folder cannot make other bytes that meet the record.
    std::string films_key;
    // Whether films.js was read whole in runs, every entry of the store's
    // own form and checked (read_checked_films_in_runs): a read of the same
    // bytes may then take its entries' text unchecked.
    bool films_checked_in_runs = false;
};

// The hash of what makes the page beside its films: the program's version,
// the template, the author's markup and the page's path.
std::string page_made_hash(std::string_view page_path, std::string_view author_markup);

// The bytes that lower-case hexadecimal digits stand for, as the record
// keeps its key; nothing for any other text.
std::optional<std::string> bytes_of_hex(std::string_view text);

// The diary's record, when there is one and it reads as a record; any
// other file is no record.
std::optional<PageRecord> read_page_record(const Diary& diary);

// Records index.html, with the hash and size page (hashed here when it has
// no hash), as the page of films.js with the bytes films hashed, and
// films's key. Nothing is
// recorded for a spoilt hash or a page that cannot be read; a record that
// cannot be written is left: it only saves work.
void record_page(const Diary& diary, const std::string& page_path, const BytesHash& films,
                 std::string_view author_markup, PageHash page = {}, bool films_checked_in_runs = false);

// The record of history.json in the private folder: its hash and size when
// a read last found it in the store's own form, so that a read of the same
// bytes can make the answer's text of them without reading their values.
inline constexpr std::string_view history_record_name = "history-record.json";

struct HistoryRecord {
    std::string history;  // hash of history.json
    std::uint64_t size = 0;
};

// The hash of bytes given whole, as BytesHash gives it.
std::string hash_of_bytes(std::string_view bytes);

// The diary's history record, when there is one, it reads as a record and
// this version of the program made it.
std::optional<HistoryRecord> read_history_record(const Diary& diary);

// Records history.json's bytes as found in the store's own form. A record
// that cannot be written is left: it only saves work.
void record_history(const Diary& diary, std::string_view bytes);

}  // namespace filmwick
