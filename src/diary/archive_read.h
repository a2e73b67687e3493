// The answer to "GET" "/api/archive" for a caller that opens the diary for
// this one read, as a diary command does: each film is carded for the
// website and written into the answer's text as it is read, so that the
// diary is never held whole as values.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diary/archive.h"
#include "diary/website_builder.h"

namespace filmwick {

// Whether the request is the read that ArchiveReadAnswer answers.
bool is_archive_read(std::string_view route, std::string_view method);

// Given to open_diary(home, folder, answer, rest), it takes the films.
class ArchiveReadAnswer final : public FilmSink {
public:
    void restart() override;
    void take(const Json& film) override;

    // The website's cards of the films taken, in diary order.
    const WebsiteCards& cards() const { return cards_; }

    // Hands to put, a piece at a time, the file form of {"data": archive,
    // "ok": true}, the answer to the read, where archive is the Archive of
    // the films taken and the other members in rest (load_archive's answer).
    void write(const Json& rest, const std::function<void(std::string_view)>& put) const;

private:
    WebsiteCards cards_{true};
    // The films' text as it stands in the answer, in pieces of about a
    // megabyte that are never moved once full.
    std::vector<std::string> pieces_;
    std::size_t count_ = 0;
};

}  // namespace filmwick
